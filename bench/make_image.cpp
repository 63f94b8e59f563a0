// Writes a deterministic test image for the benchmarks to standard output:
//   make_image WIDTH HEIGHT MAXVAL [plain]
// The picture mixes smooth shading, hard-edged discs and noise, so that the
// kernel sees flat areas, steps and clamped gradients alike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Builds and writes one row at a time, so memory grows with the width and not the height. Exits
// with 2 for bad arguments and 1 if the final flush fails.
int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_image WIDTH HEIGHT MAXVAL [plain]\n");
        return 2;
    }
    const long cols = std::atol(argv[1]);
    const long rows = std::atol(argv[2]);
    const unsigned long maxval = std::strtoul(argv[3], nullptr, 10);
    const bool plain = argc > 4 && std::string(argv[4]) == "plain";
    // Text that is not a number parses as 0 and is refused here; the upper limit keeps a sample
    // within two bytes.
    if (cols < 1 || rows < 1 || maxval < 1 || maxval > 65535) return 2;
    std::printf("P%c\n%ld %ld\n%lu\n", plain ? '2' : '5', cols, rows, maxval);

    // The xorshift state must start nonzero, since zero would stay zero; it carries on from row to
    // row.
    std::uint32_t noise = 2463534242u;
    std::vector<unsigned char> line;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(cols));
    for (long y = 0; y < rows; ++y) {
        for (long x = 0; x < cols; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Discs of radius 150 repeat every 512 pixels, centred at 256 in each tile.
            const long dx = x % 512 - 256;
            const long dy = y % 512 - 256;
            const bool disc = dx * dx + dy * dy < 150 * 150;
            // The terms stay below 0.5, 0.4 and 0.1. At x = y = 256 in a 512 by 512 image with
            // zero noise, 0.25 + 0.4 = 0.65, which at maxval 255 truncates to 165.
            double v = (static_cast<double>(x + y) / static_cast<double>(cols + rows)) * 0.5 +
                       (disc ? 0.4 : 0.0) + static_cast<double>(noise % 64) / 640.0;
            if (v > 1.0) v = 1.0;
            row[static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(v * static_cast<double>(maxval));
        }
        line.clear();
        if (plain) {
            for (long x = 0; x < cols; ++x) {
                std::string s = std::to_string(row[static_cast<std::size_t>(x)]);
                line.insert(line.end(), s.begin(), s.end());
                // A row of 20 samples becomes lines of 16 and 4.
                line.push_back(x + 1 == cols || x % 16 == 15 ? '\n' : ' ');
            }
        } else {
            for (long x = 0; x < cols; ++x) {
                std::uint32_t v = row[static_cast<std::size_t>(x)];
                // High byte first: 4095 is written as 0x0f, 0xff.
                if (maxval > 255) line.push_back(static_cast<unsigned char>(v >> 8));
                line.push_back(static_cast<unsigned char>(v));
            }
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

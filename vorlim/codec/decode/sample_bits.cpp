// The sample size in the header of an image in another format, read only
// to refuse it with a conversion that keeps 16 bits where it has them.
#include <cstdint>
#include <cstring>

#include "header.h"
#include "raw_rows.h"

namespace vorlim {
namespace {

// How far into an input that cannot seek a header is looked for: a TIFF's
// first directory may be anywhere, and is often after the image data.
constexpr std::uint64_t kLookAhead = std::uint64_t{64} * 1024;

// The bytes of the image from in.data() on: from the buffer, filled as
// far as needed up to kLookAhead, and beyond it, where the source can,
// read at their offset without moving what it gives next.
class ImageBytes {
public:
    explicit ImageBytes(Reader& in) : in_(in) {}

    bool get(std::uint64_t at, unsigned char* to, std::size_t n) {
        if (at > std::uint64_t{1} << 62) return false;  // nor can the sums overflow
        if (at + n <= kLookAhead && in_.fill(static_cast<std::size_t>(at + n)) >= at + n) {
            std::memcpy(to, in_.data() + at, n);
            return true;
        }
        const Input& input = in_.input();
        return input.source->read_at(input.offset + input.pos + at, to, n);
    }

private:
    Reader& in_;
};

}  // namespace

bool png_is_wide(Reader& in) {
    // The signature (8 bytes), the IHDR chunk's length and type (8), its
    // width and height (8), then the bit depth: 1, 2, 4, 8 or 16.
    return in.fill(25) >= 25 && in.data()[24] > 8;
}

bool tiff_is_wide(Reader& in) {
    ImageBytes bytes(in);
    unsigned char head[16];
    if (!bytes.get(0, head, 8)) return false;
    const bool little = head[0] == 'I';
    const auto number = [little](const unsigned char* p, std::size_t n) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) value = value << 8 | p[little ? n - 1 - i : i];
        return value;
    };
    // A classic TIFF's directory has a 2-byte count of 12-byte entries, a
    // BigTIFF's an 8-byte count of 20-byte entries; each entry is a tag, a
    // type, a count and 4 or 8 bytes that hold the values or their offset.
    const bool big = number(head + 2, 2) == 43;
    if (big && !bytes.get(8, head + 8, 8)) return false;
    const std::size_t word = big ? 8 : 4;
    const std::size_t count_bytes = big ? 8 : 2;
    const std::size_t entry_bytes = big ? 20 : 12;
    const std::uint64_t directory = number(head + (big ? 8 : 4), word);
    unsigned char count[8];
    if (!bytes.get(directory, count, count_bytes)) return false;
    const std::uint64_t entries = number(count, count_bytes);
    for (std::uint64_t i = 0; i < entries && i < 1024; ++i) {
        unsigned char entry[20];
        if (!bytes.get(directory + count_bytes + i * entry_bytes, entry, entry_bytes)) {
            return false;
        }
        const std::uint64_t tag = number(entry, 2);
        if (tag < 258) continue;  // entries are sorted by tag
        constexpr std::uint64_t kBitsPerSample = 258, kShort = 3;
        if (tag > kBitsPerSample || number(entry + 2, 2) != kShort) return false;
        // One SHORT per sample, all alike in the images that tools write.
        const unsigned char* value = entry + 4 + word;
        unsigned char stored[2];
        if (number(entry + 4, word) * 2 > word) {
            if (!bytes.get(number(value, word), stored, 2)) return false;
            value = stored;
        }
        return number(value, 2) > 8;
    }
    return false;  // 1 bit a sample, the default
}

bool ppm_is_wide(Reader& in) {
    // Width, height and maxval, as a PGM's header gives them, read a byte
    // at a time through the whitespace after the maxval, the header's end.
    std::uint32_t value = 0;
    int c = in.get();
    for (int field = 0; field < 3; ++field) {
        while (is_space(c) || c == '#') {
            if (c == '#') {
                while (c != EOF && c != '\n' && c != '\r') c = in.get();
            } else {
                c = in.get();
            }
        }
        if (!is_digit(c)) return false;
        for (value = 0; is_digit(c); c = in.get()) {
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535) return false;
        }
    }
    return sample_bytes(value) == 2;
}

}  // namespace vorlim

// Writing PGM headers and rows through a fixed-size buffer per stream.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace vorlim {
namespace {

constexpr int kPlainLineMax = 70;  // characters per plain line, as published

// Room in s's buffer for at least n more bytes.
unsigned char* reserve(Stream& s, std::size_t n) {
    // Callers may ask for at most kBufferSize bytes, since flushing can free no more than that.
    // The pointer holds only until the next reserve, and out_len stays put until the caller adds
    // what it wrote.
    if (kBufferSize - s.out_len < n) flush_output(s);
    return s.out.get() + s.out_len;
}

void write_raw_row(Stream& s, const gray* row, std::size_t cols, bool wide) {
    const std::size_t width = wide ? 2 : 1;
    // Counted in samples, so a two-byte row gets half as many per pass; a row larger than the
    // buffer goes out in several passes.
    const std::size_t chunk = kBufferSize / width;
    for (std::size_t done = 0; done < cols;) {
        std::size_t n = std::min(chunk, cols - done);
        unsigned char* out = reserve(s, n * width);
        const gray* in = row + done;
        if (wide) {
            for (std::size_t i = 0; i < n; ++i) {
                // High byte first: 258 is stored as 1, then 2.
                out[2 * i] = static_cast<unsigned char>(in[i] >> 8);
                out[2 * i + 1] = static_cast<unsigned char>(in[i]);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(in[i]);
        }
        s.out_len += n * width;
        done += n;
    }
}

void write_plain_row(Stream& s, const gray* row, std::size_t cols) {
    s.line_len = 0;
    for (std::size_t i = 0; i < cols; ++i) {
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%u", row[i]);
        // One byte beyond the digits covers the separator.
        unsigned char* out = reserve(s, static_cast<std::size_t>(n) + 1);
        std::size_t len = 0;
        if (s.line_len > 0) {
            // With 67 characters on the line, 12 still fits (67 + 1 + 2 = 70), while 123 would
            // make 71 and starts a new line.
            bool fits = s.line_len + 1 + n <= kPlainLineMax;
            out[len++] = fits ? ' ' : '\n';
            s.line_len = fits ? s.line_len + 1 : 0;
        }
        std::memcpy(out + len, digits, static_cast<std::size_t>(n));
        s.line_len += n;
        s.out_len += len + static_cast<std::size_t>(n);
    }
    *reserve(s, 1) = '\n';
    ++s.out_len;
}

}  // namespace
}  // namespace vorlim

void pgm_writepgminit(std::FILE* file, int cols, int rows, gray maxval,
                      int forceplain) {
    vorlim::Stream& s = vorlim::stream_of(file);
    // A second header on the same stream keeps the buffer and is appended after whatever is still
    // pending.
    if (!s.out) s.out = std::make_unique<unsigned char[]>(vorlim::kBufferSize);
    s.writing = true;
    s.plain = forceplain != 0 || vorlim::plain_forced();
    char header[64];
    int n = std::snprintf(header, sizeof header, "P%c\n%d %d\n%u\n",
                          s.plain ? '2' : '5', cols, rows, maxval);
    std::memcpy(vorlim::reserve(s, static_cast<std::size_t>(n)), header,
                static_cast<std::size_t>(n));
    s.out_len += static_cast<std::size_t>(n);
}

void pgm_writepgmrow(std::FILE* file, const gray* row, int cols, gray maxval,
                     int forceplain) {
    vorlim::Stream& s = vorlim::stream_of(file);
    // The header call also allocates the buffer that reserve points into.
    if (!s.writing) pm_error("internal error: row written before the header");
    const auto count = static_cast<std::size_t>(cols);
    // A sample above maxval cannot be stored faithfully: a caller's bug.
    gray largest = 0;
    // The whole row is scanned before any of it is buffered, so a rejected row leaves no partial
    // output. The one-byte loop relies on this too: its cast would silently drop high bits.
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, row[i]);
    if (largest > maxval) {
        pm_error("internal error: sample %u above maxval %u in an output row",
                 largest, maxval);
    }
    if (s.plain || forceplain != 0) {
        vorlim::write_plain_row(s, row, count);
    } else {
        // A maxval of 255 gives one byte per sample, 256 gives two.
        vorlim::write_raw_row(s, row, count, maxval > 255);
    }
}

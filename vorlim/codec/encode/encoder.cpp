// Writing PGM headers and rows through the encoder's buffer.
#include "encoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "plain_text.h"
#include "raw_rows.h"

namespace vorlim {
namespace {

// A sample above maxval cannot be stored faithfully: a caller's bug. No
// sample exceeds the or of them all, so only when that is above maxval is
// the largest sample looked for.
void check_samples(const gray* row, std::size_t n, gray all, gray maxval) {
    if (all <= maxval) return;
    gray largest = *std::max_element(row, row + n);
    if (largest > maxval) {
        fail(Outcome::misuse, "internal error: sample %u above maxval %u in an output row",
             largest, maxval);
    }
}

// Narrows n samples into out, one or two bytes each; returns their or.
gray narrow(const gray* row, unsigned char* out, std::size_t n, bool wide) {
    return wide ? narrow_to_pairs(row, out, n) : narrow_to_bytes(row, out, n);
}

}  // namespace

void Encoder::deliver() {
    const std::size_t len = len_;
    len_ = 0;
    if (len > 0 && !sink_.write(buffer_.get(), len)) {
        fail(Outcome::unwritable, "error writing %s: %s", where_.c_str(), std::strerror(errno));
    }
}

// Room in the buffer for at least n more bytes.
unsigned char* Encoder::reserve(std::size_t n) {
    if (kBufferSize - len_ < n) deliver();
    return buffer_.get() + len_;
}

// The rows write_row's common case leaves: one that does not fit in the
// buffer, or whose or of samples exceeds maxval (a sample may, and is then
// refused before a byte of the row counts as written).
void Encoder::write_raw_row(const gray* row, std::size_t cols, gray maxval) {
    const std::size_t width = sample_bytes(maxval);
    const bool wide = width == 2;
    check_samples(row, cols, or_samples(row, cols), maxval);
    const std::size_t chunk = kBufferSize / width;
    for (std::size_t done = 0; done < cols;) {
        std::size_t n = std::min(chunk, cols - done);
        (void)narrow(row + done, reserve(n * width), n, wide);
        len_ += n * width;
        done += n;
    }
}

// A plain row in pieces of at most kPieceSamples samples. Each piece is
// formatted with the sample after it, so that its lines can be broken
// knowing whether that sample fits; that sample is formatted again as the
// first of the next piece, and the current line carries over.
void Encoder::write_plain_row(const gray* row, std::size_t cols, gray maxval) {
    constexpr std::size_t kPieceSamples = kBufferSize / 4 / kSampleTextMax;
    if (cols == 0) {
        *reserve(1) = '\n';
        ++len_;
        return;
    }
    std::ptrdiff_t line = 0;  // characters of the current line before the piece
    for (std::size_t done = 0; done < cols;) {
        const std::size_t n = std::min(kPieceSamples, cols - done);
        const bool last = done + n == cols;
        unsigned char* const text = reserve((n + 1) * kSampleTextMax + kFormatSlack);
        const std::size_t kept = format_samples(row + done, n, maxval, text);
        const std::size_t end =
            last ? kept : kept + format_samples(row + done + n, 1, maxval, text + kept);
        const std::ptrdiff_t line_start =
            break_lines(text, -line, static_cast<std::ptrdiff_t>(end));
        if (last) text[kept - 1] = '\n';
        line = static_cast<std::ptrdiff_t>(kept) - line_start;
        len_ += kept;
        done += n;
    }
}

Status Encoder::write_header(int cols, int rows, gray maxval, bool plain) {
    return guarded([&] {
        if (!buffer_) buffer_.reset(allocate(kBufferSize, "an output buffer"));
        char header[64];
        const int n = std::snprintf(header, sizeof header, "P%c\n%d %d\n%u\n", plain ? '2' : '5',
                                    cols, rows, maxval);
        std::memcpy(reserve(static_cast<std::size_t>(n)), header, static_cast<std::size_t>(n));
        len_ += static_cast<std::size_t>(n);
        // Rows may follow once the header is in the buffer, not before.
        writing_ = true;
        plain_ = plain;
    });
}

Status Encoder::write_row(const gray* row, int cols, gray maxval, bool plain) {
    // The common case, without a failure to catch: a raw row that fits in
    // the buffer, narrowed there and checked in the same pass; it counts as
    // written only once checked. Any other goes the whole way.
    const auto count = static_cast<std::size_t>(cols);
    const std::size_t bytes = count * sample_bytes(maxval);
    if (writing_ && !plain_ && !plain && kBufferSize - len_ >= bytes &&
        narrow(row, buffer_.get() + len_, count, bytes != count) <= maxval) {
        len_ += bytes;
        return {};
    }
    return guarded([&] {
        if (!writing_) fail(Outcome::misuse, "internal error: row written before the header");
        if (plain_ || plain) {
            check_samples(row, count, or_samples(row, count), maxval);
            write_plain_row(row, count, maxval);
        } else {
            write_raw_row(row, count, maxval);
        }
    });
}

Status Encoder::flush() {
    return guarded([&] { deliver(); });
}

}  // namespace vorlim

// Writing PGM headers and rows through a fixed-size buffer per stream.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "destination.h"
#include "internal.h"
#include "plain_text.h"
#include "streams.h"

namespace vorlim {
namespace {

// Room in s's buffer for at least n more bytes.
unsigned char* reserve(Stream& s, std::size_t n) {
    if (kBufferSize - s.output.len < n) flush_output(s);
    return s.output.buffer.get() + s.output.len;
}

// A sample above maxval cannot be stored faithfully: a caller's bug. No
// sample exceeds the or of them all, so only when that is above maxval is
// the largest sample looked for.
void check_samples(const gray* row, std::size_t n, gray all, gray maxval) {
    if (all <= maxval) return;
    gray largest = *std::max_element(row, row + n);
    if (largest > maxval) {
        vorlim::report("internal error: sample %u above maxval %u in an output row", largest,
                       maxval);
    }
}

// Narrows n samples into out, one or two bytes each; returns their or.
gray narrow(const gray* row, unsigned char* out, std::size_t n, bool wide) {
    return wide ? narrow_to_pairs(row, out, n) : narrow_to_bytes(row, out, n);
}

void write_raw_row(Stream& s, const gray* row, std::size_t cols, gray maxval) {
    const bool wide = maxval > 255;
    const std::size_t width = wide ? 2 : 1;
    // The common case: the row fits in the buffer as it is. It is narrowed
    // there and checked in the same pass, and counts as written only after
    // the check, so a failure leaves the buffer as the check alone would.
    if (kBufferSize - s.output.len >= cols * width) {
        const gray all = narrow(row, s.output.buffer.get() + s.output.len, cols, wide);
        check_samples(row, cols, all, maxval);
        s.output.len += cols * width;
        return;
    }
    check_samples(row, cols, or_samples(row, cols), maxval);
    const std::size_t chunk = kBufferSize / width;
    for (std::size_t done = 0; done < cols;) {
        std::size_t n = std::min(chunk, cols - done);
        (void)narrow(row + done, reserve(s, n * width), n, wide);
        s.output.len += n * width;
        done += n;
    }
}

// A plain row in pieces of at most kPieceSamples samples. Each piece is
// formatted with the sample after it, so that its lines can be broken
// knowing whether that sample fits; that sample is formatted again as the
// first of the next piece, and the current line carries over.
void write_plain_row(Stream& s, const gray* row, std::size_t cols, gray maxval) {
    constexpr std::size_t kPieceSamples = kBufferSize / 4 / kSampleTextMax;
    if (cols == 0) {
        *reserve(s, 1) = '\n';
        ++s.output.len;
        return;
    }
    std::ptrdiff_t line = 0;  // characters of the current line before the piece
    for (std::size_t done = 0; done < cols;) {
        const std::size_t n = std::min(kPieceSamples, cols - done);
        const bool last = done + n == cols;
        unsigned char* const text = reserve(s, (n + 1) * kSampleTextMax + kFormatSlack);
        const std::size_t kept = format_samples(row + done, n, maxval, text);
        const std::size_t end =
            last ? kept : kept + format_samples(row + done + n, 1, maxval, text + kept);
        const std::ptrdiff_t line_start =
            break_lines(text, -line, static_cast<std::ptrdiff_t>(end));
        if (last) text[kept - 1] = '\n';
        line = static_cast<std::ptrdiff_t>(kept) - line_start;
        s.output.len += kept;
        done += n;
    }
}
}  // namespace
}  // namespace vorlim

void pgm_writepgminit(std::FILE* file, int cols, int rows, gray maxval,
                      int forceplain) {
    vorlim::Stream& s = vorlim::stream_of(file);
    if (!s.output.buffer) {
        s.output.buffer.reset(vorlim::allocate(vorlim::kBufferSize, "an output buffer"));
    }
    if (file == stdout) vorlim::open_destination(s);
    // A stream that the library neither opened nor knows as standard is
    // named by its use in messages: it is written, not read.
    if (s.name.empty() && file != stdin && file != stdout) s.where = "the output";
    s.output.writing = true;
    s.output.fd = fileno(file);
    s.output.plain = forceplain != 0 || vorlim::plain_forced();
    // A raw raster's bytes are control characters and escape sequences to
    // a terminal, which acts on them: it gets none (as gzip and zstd do).
    if (!s.output.plain && s.output.fd >= 0 && vorlim::is_terminal(s.output.fd)) {
        vorlim::report("%s is a terminal, which a raw image would garble: redirect it "
                       "(> edges.pgm), or use --output=FILE, or --plain for text",
                       s.where.c_str());
    }
    char header[64];
    int n = std::snprintf(header, sizeof header, "P%c\n%d %d\n%u\n",
                          s.output.plain ? '2' : '5', cols, rows, maxval);
    std::memcpy(vorlim::reserve(s, static_cast<std::size_t>(n)), header,
                static_cast<std::size_t>(n));
    s.output.len += static_cast<std::size_t>(n);
}

void pgm_writepgmrow(std::FILE* file, const gray* row, int cols, gray maxval,
                     int forceplain) {
    vorlim::Stream& s = vorlim::stream_of(file);
    if (!s.output.writing) vorlim::report("internal error: row written before the header");
    vorlim::mark_row(s);
    const auto count = static_cast<std::size_t>(cols);
    if (s.output.plain || forceplain != 0) {
        vorlim::check_samples(row, count, vorlim::or_samples(row, count), maxval);
        vorlim::write_plain_row(s, row, count, maxval);
    } else {
        vorlim::write_raw_row(s, row, count, maxval);
    }
}

// Reading PGM rows: raw ones here, plain ones in plain_rows.cpp.
#include <algorithm>

#include "reader.h"

namespace vorlim {

void read_raw_row(Stream& s, gray* row, int cols, bool wide) {
    Reader in(s);
    const std::size_t width = wide ? 2 : 1;
    const auto total = static_cast<std::size_t>(cols);
    std::size_t done = 0;
    while (done < total) {
        if (in.available() < width && in.refill() == 0) {
            premature_end(s, static_cast<int>(done), cols, false);
        }
        std::size_t n = std::min(in.available() / width, total - done);
        if (wide) {
            widen_pairs(in.data(), row + done, n);
        } else {
            widen_bytes(in.data(), row + done, n);
        }
        in.consume(n * width);
        done += n;
    }
    // As many bytes again, as far as they are at hand, on their way to the
    // cache while the caller works on these: read from a mapped file, they
    // come from memory, and the widening would otherwise wait for them.
    const std::size_t ahead = std::min(in.available(), total * width);
    for (std::size_t at = 0; at < ahead; at += 64) __builtin_prefetch(in.data() + at, 0, 3);
}

}  // namespace vorlim

void pgm_readpgmrowpart(std::FILE* file, gray* row, int first, int count, int cols,
                        gray maxval, int format) {
    vorlim::Stream& s = vorlim::stream_of(file);
    if (first != s.next_column || count < 0 || count > cols - first) {
        pm_error("internal error: samples %d to %d read of a row of %d, at sample %d", first,
                 first + count - 1, cols, s.next_column);
    }
    if (format == vorlim::kRaw) {
        vorlim::read_raw_row(s, row + first, count, maxval > 255);
    } else if (format == vorlim::kPlain) {
        vorlim::read_plain_row(s, row, first, first + count, cols);
    } else {
        pm_error("internal error: unknown format code %d", format);
    }
    s.next_column += count;
    if (s.next_column == cols) {
        s.next_column = 0;
        ++s.next_row;
    }
}

void pgm_readpgmrow(std::FILE* file, gray* row, int cols, gray maxval, int format) {
    pgm_readpgmrowpart(file, row, 0, cols, cols, maxval, format);
}

// Reading PGM rows: raw ones here, plain ones in plain_rows.cpp.
#include <algorithm>

#include "input.h"
#include "streams.h"

namespace vorlim {

// Widens samples straight from the buffer in runs, refilling only when less than one whole sample
// is left, so a row may span several refills.
void read_raw_row(Stream& s, gray* row, int cols, bool wide) {
    Reader in(s.input);
    const std::size_t width = wide ? 2 : 1;
    const auto total = static_cast<std::size_t>(cols);
    std::size_t done = 0;
    while (done < total) {
        if (in.available() < width && in.refill() == 0) {
            check_size(s);  // a file cut behind the reader ends at its real row
            // This must not return: n would be 0 and the loop would not advance.
            premature_end(s.input, static_cast<int>(done), cols, false);
        }
        // Whole samples only: with 5 bytes buffered and width 2, n is at most 2 and the odd byte
        // stays unconsumed.
        std::size_t n = std::min(in.available() / width, total - done);
        if (wide) {
            widen_pairs(in.data(), row + done, n);
        } else {
            widen_bytes(in.data(), row + done, n);
        }
        in.consume(n * width);
        done += n;
    }
}

}  // namespace vorlim

void pgm_readpgmrow(std::FILE* file, gray* row, int cols, gray maxval, int format) {
    vorlim::Stream& s = vorlim::stream_of(file);
    if (format == vorlim::kRaw) {
        // Samples take two bytes from maxval 256 up, one through 255.
        vorlim::read_raw_row(s, row, cols, maxval > 255);
    } else if (format == vorlim::kPlain) {
        vorlim::read_plain_row(s, row, cols);
    } else {
        vorlim::report("internal error: unknown format code %d", format);
    }
    if (vorlim::row_read(s.input)) vorlim::check_size(s);
}

// The buffered reader of every input stream.
#include "reader.h"

#include <cstring>

namespace vorlim {

Reader::Reader(Stream& s) : s_(s) {
    if (!s_.started()) start_reading(s_);
}

std::size_t Reader::refill() {
    if (s_.mapped()) return map_more(s_);
    unsigned char* buf = s_.in.get();
    std::size_t kept = available();
    std::memmove(buf, buf + s_.in_pos, kept);
    s_.in_pos = 0;
    s_.in_end = kept;
    const std::size_t got = read_input(s_, buf + kept, kBufferSize - kept);
    s_.in_end += got;
    return got;
}

void premature_end(const Stream& s, int column, int cols, bool plain) {
    if (plain) {
        vorlim::report("premature end of file in %s at row %d of %d, sample %d of %d",
                 s.where.c_str(), s.next_row + 1, s.rows, column + 1, cols);
    }
    vorlim::report("premature end of file in %s at row %d of %d", s.where.c_str(),
             s.next_row + 1, s.rows);
}

}  // namespace vorlim

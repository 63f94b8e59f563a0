// The buffered reader of every input stream.
#include "reader.h"

#include <cstring>

namespace vorlim {

// The read position lives in the stream's Input, so a later Reader on the same stream goes on
// where this one stopped.
Reader::Reader(Stream& s) : s_(s), in_(s.input) {
    if (!in_.started()) start_reading(s_);
}

std::size_t Reader::refill() {
    unsigned char* buf = in_.buffer.get();
    const std::size_t kept = available();
    // Moves the unread bytes to the front, so pointers taken from data() earlier go stale.
    std::memmove(buf, buf + in_.pos, kept);
    // Keeps offset + pos unchanged: 100 and 30 become 130 and 0.
    in_.offset += in_.pos;
    in_.pos = 0;
    in_.end = kept;
    const std::size_t got = read_input(s_, buf + kept, kBufferSize - kept);
    in_.end += got;
    return got;
}

void premature_end(const Stream& s, int column, int cols, bool plain) {
    if (plain) {
        vorlim::report("premature end of file in %s at row %d of %d, sample %d of %d",
                 s.where.c_str(), s.input.next_row + 1, s.input.rows, column + 1, cols);
    }
    vorlim::report("premature end of file in %s at row %d of %d", s.where.c_str(),
             s.input.next_row + 1, s.input.rows);
}

}  // namespace vorlim

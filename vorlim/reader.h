// The buffered reading that the header parser and both row readers share:
// one buffer per stream, filled by Reader::refill alone.
#ifndef VORLIM_READER_H
#define VORLIM_READER_H

#include <cstddef>
#include <cstdio>

#include "internal.h"

namespace vorlim {

// Space, or TAB LF VT FF CR, which are 9 to 13. False for EOF.
inline bool is_space(int c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5; }

inline bool is_digit(int c) { return static_cast<unsigned>(c - '0') < 10; }

// Buffered reading of one stream. A refill from a pipe returns what has
// arrived (see read_input); only the end of the input with bytes still
// missing counts as truncation.
class Reader {
public:
    // Gives s its buffer on first use.
    explicit Reader(Stream& s);

    std::size_t available() const { return in_.end - in_.pos; }
    const unsigned char* data() const { return in_.buffer.get() + in_.pos; }
    void consume(std::size_t n) { in_.pos += n; }

    // Keeps the unread bytes and appends more; returns how many were added,
    // 0 at end of file. A read error ends the program.
    std::size_t refill();

    // The next byte, or EOF.
    int get() {
        if (in_.pos == in_.end && refill() == 0) return EOF;
        return in_.buffer[in_.pos++];
    }

    int peek() {
        if (in_.pos == in_.end && refill() == 0) return EOF;
        return in_.buffer[in_.pos];
    }

    // Reads until n bytes (at most the buffer's size) are unread or the
    // input ends; returns how many are unread.
    std::size_t fill(std::size_t n) {
        while (available() < n && refill() != 0) {
        }
        return available();
    }

private:
    Stream& s_;
    Input& in_;
};

// Reports a raster that ends before sample `column` (counted from 0) of the
// row being read; plain rows name the sample.
[[noreturn]] void premature_end(const Stream& s, int column, int cols, bool plain);

// Rows after the header (read.cpp, plain_rows.cpp).
void read_raw_row(Stream& s, gray* row, int cols, bool wide);
void read_plain_row(Stream& s, gray* row, int cols);

}  // namespace vorlim

#endif

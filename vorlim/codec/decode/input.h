// Reading a stream: the state it keeps, the buffer that the header parser
// and both row readers share, filled by Reader::refill alone, and where the
// reading leaves the file (input.cpp).
#ifndef VORLIM_INPUT_H
#define VORLIM_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "internal.h"

namespace vorlim {

struct Stream;

// Space, or TAB LF VT FF CR, which are 9 to 13. False for EOF.
inline bool is_space(int c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5; }

inline bool is_digit(int c) { return static_cast<unsigned>(c - '0') < 10; }

// What the library keeps of a stream being read.
struct Input {
    std::FILE* file = nullptr;             // the stream read
    const std::string* where = nullptr;    // its name, for messages
    // Called before each read of an input that arrives: delivers whatever
    // output is pending if the read would wait (streams.cpp).
    void (*before_read)(int fd) = nullptr;
    Buffer buffer;  // the bytes read and not yet given out, from pos to end
    std::size_t pos = 0;
    std::size_t end = 0;
    int fd = -1;            // the descriptor read; -1 for a stream in memory (stdio)
    bool arrives = false;   // a pipe, a terminal or a socket: bytes arrive over time
    bool seekable = false;  // a regular file: its offset is restored
    // A regular file whose size is believed, and watched for a shrink. Not
    // so for a size of 0 or one below what a read gave (/proc, /sys, some
    // FUSE and network mounts): that file's size is unknown, as a pipe's.
    bool size_known = false;
    std::uint64_t known_size = 0;  // its size when last asked
    bool header_read = false;
    std::uint64_t offset = 0;  // offset in the file of buffer[0]
    // Set once the header is read: where the raster starts, the bytes of a
    // raw row (0 for plain), and the bytes of a raw raster that an input
    // which arrives may still give (no limit for plain).
    std::uint64_t raster_start = 0;
    std::size_t row_bytes = 0;
    std::uint64_t raster_left = UINT64_MAX;
    int rows = 0;
    int next_row = 0;  // rows read so far
    // A plain file's row ends since its size was last found whole, from
    // checked_end on: the row where a shrink cut it is found among them.
    std::uint64_t checked_end = 0;
    std::vector<std::uint64_t> row_ends;

    // Reading has started: the buffer is there, the kind of file known.
    bool started() const { return buffer != nullptr; }
};

// Buffered reading of one stream. A refill from a regular file reads as
// much as fits; from a pipe, a terminal or a socket it takes what has
// arrived, with one read that waits only for the first byte, and only after
// every stream's pending output has reached its descriptor; there the
// header is read a byte at a time and a raw raster no further than its
// end, so that nothing after the image is taken. Only the end of the input
// with bytes still missing counts as truncation.
class Reader {
public:
    // Starts reading on first use.
    explicit Reader(Input& in);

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
    Input& in_;
};

// Called once the header is read: where the raster starts and, for a raw
// raster (row_bytes > 0), how far an input that arrives may be read.
void start_raster(Input& in, std::size_t row_bytes);

// Called after each row read: counts it, and keeps a plain file's row end;
// true when kMaxMarks of them are kept and the size is to be checked.
bool row_read(Input& in);

// For a regular file: -1 while it holds every byte its image needs of
// those read; else the row (from 1) in which it now ends, or 0 if that row
// is unknown (a plain row before the last check). A check that finds the
// file whole forgets the row ends kept.
int row_cut_at(Input& in);

// Leaves a regular file's offset just after the bytes consumed (after a
// raw raster; after a plain image's last sample and the one whitespace byte
// after it), so that the next reader of the descriptor starts there.
void leave_position(const Input& in);

// For an input that cannot seek back (a pipe, a terminal, a socket):
// warns of the bytes read past the image, beyond the one whitespace byte
// after a plain image's last sample, which the next reader of the
// descriptor will never see. Whitespace alone is no loss: it is not part of
// an image.
void warn_of_bytes_read_past(const Input& in);

// True when a read of fd would wait for its writer (always on Windows,
// which cannot ask a pipe).
bool would_wait(int fd);

// Reports a raster that ends before sample `column` (counted from 0) of the
// row being read; plain rows name the sample.
[[noreturn]] void premature_end(const Input& in, int column, int cols, bool plain);

// Reports a raster that ends in row `row` (from 1); for a raw image in a
// file whose size is known, with the file's size and the size the image
// needs.
[[noreturn]] void premature_end_at_row(const Input& in, int row);

// Rows after the header (read.cpp, plain_rows.cpp).
void read_raw_row(Stream& s, gray* row, int cols, bool wide);
void read_plain_row(Stream& s, gray* row, int cols);

}  // namespace vorlim

#endif

// The decoder: a PGM (or grayscale PAM) header and its rows, read from a
// Source into rows of gray. It keeps its state in the object the caller
// owns and returns a Status; nothing in it ends the process or knows a
// descriptor. After a failure it is not to be used again: a row may be half
// read. Its buffer is shared by the header parser and both row
// readers, and filled by Reader::refill alone.
#ifndef VORLIM_DECODER_H
#define VORLIM_DECODER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "buffer.h"
#include "bytes.h"
#include "gray.h"
#include "status.h"

namespace vorlim {

// Space, or TAB LF VT FF CR, which are 9 to 13. False for EOF.
inline bool is_space(int c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5; }

inline bool is_digit(int c) { return static_cast<unsigned>(c - '0') < 10; }

// The raster's form, as format codes: a raw one is a PAM's too.
enum Format : int { kPlain = 2, kRaw = 5 };

// What a header gives.
struct Header {
    int cols = 0;
    int rows = 0;
    gray maxval = 0;
    Format format = kRaw;
};

// How the decoder's messages name its input.
struct Naming {
    std::string where = "the input";  // "'x.pgm'" or "standard input"
    // The name as opened, for the commands of a hint; empty where the name
    // cannot be shown as it is, or for a standard stream (the hint then
    // has a placeholder).
    std::string name;
    // What the platform's rules of file names say of name: whether it
    // starts at the root (on Windows, or a drive), and where the file's own
    // name starts in it, past its folder.
    bool absolute = false;
    std::size_t own_name_start = 0;
    std::string program = "edgefilter";  // the command the hints pipe into
};

// The decoder's state.
struct Input {
    Source* source = nullptr;
    Naming naming;
    Buffer buffer;  // the bytes read and not yet given out, from pos to end
    std::size_t pos = 0;
    std::size_t end = 0;
    std::uint64_t offset = 0;  // offset in the file of buffer[0]
    bool header_read = false;
    // Set once the header is read: the raster's form, where it starts, the
    // bytes of a raw row (0 for plain), and the bytes of a raw raster that
    // an exact source may still give (no limit for plain).
    Format format = kRaw;
    std::uint64_t raster_start = 0;
    std::size_t row_bytes = 0;
    std::uint64_t raster_left = UINT64_MAX;
    int rows = 0;
    int next_row = 0;  // rows read so far

    const char* where() const { return naming.where.c_str(); }
};

// Buffered reading of the source. A refill takes what has arrived, as much
// as fits; from an exact source the header is read a byte at a time and a
// raw raster no further than its end, so that nothing after the image is
// taken. Only the end of the input with bytes still missing counts as
// truncation.
class Reader {
public:
    explicit Reader(Input& in) : in_(in) {}

    std::size_t available() const { return in_.end - in_.pos; }
    const unsigned char* data() const { return in_.buffer.get() + in_.pos; }
    void consume(std::size_t n) { in_.pos += n; }

    // Keeps the unread bytes and appends more; returns how many were added,
    // 0 at end of file. A read error fails the operation.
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

    Input& input() { return in_; }
    // How messages name the input.
    const char* where() const { return in_.where(); }

private:
    Input& in_;
};

class Decoder {
public:
    Decoder(Source& source, Naming naming);

    // Reads a header; a regular file too short for the first row of a wide
    // image (a row of over the buffer's size) fails here, before the
    // caller allocates rows that the file cannot fill.
    Status read_header(Header& header);

    // Reads the next row of cols samples into row.
    Status read_row(gray* row, int cols, gray maxval, Format format);

    // A raster that ends in row `row` (from 1): the message, with, for a
    // raw image whose source knows its size, the file's size and the size
    // the image needs.
    Status ends_at_row(int row);

    // Where the reading stands, for whoever watches the file and leaves
    // its position: rows read, the offset just past the bytes consumed,
    // the offset past the last byte the image needs (the whitespace byte
    // that ends a plain sample is consumed but not needed), the bytes read
    // and not consumed.
    int rows_read() const { return in_.next_row; }
    int rows() const { return in_.rows; }
    bool header_read() const { return in_.header_read; }
    bool plain() const { return in_.header_read && in_.format == kPlain; }
    std::uint64_t raster_start() const { return in_.raster_start; }
    std::size_t row_bytes() const { return in_.row_bytes; }
    std::uint64_t consumed() const { return in_.offset + in_.pos; }
    std::uint64_t needed_end() const;
    const unsigned char* unread() const { return in_.buffer.get() + in_.pos; }
    std::size_t unread_count() const { return in_.end - in_.pos; }
    // The byte before the first unread one, or EOF.
    int last_consumed() const { return in_.pos > 0 ? in_.buffer[in_.pos - 1] : EOF; }

private:
    Status finished(Status status) const;
    Input in_;
};

// The parts of the decoder (header.cpp, plain_rows.cpp, decoder.cpp).
Header read_header(Reader& in);
void read_raw_row(Reader& in, gray* row, int cols, bool wide);
void read_plain_row(Reader& in, gray* row, int cols);

// Fails as a raster that ends in row `row` (from 1), before its sample
// `sample` of `samples` (from 1; 0 where the message names no sample, as
// for a raw row); for a raw image whose source knows its size, with the
// file's size and the size the image needs.
[[noreturn]] void premature_end(const Input& in, int row, int sample = 0, int samples = 0);

}  // namespace vorlim

#endif

// Shared state and helpers of the vorlim sources; not part of the API.
#ifndef VORLIM_INTERNAL_H
#define VORLIM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vorlim.h"

namespace vorlim {

// Format codes handed out by pgm_readpgminit.
enum Format : int { kPlain = 2, kRaw = 5 };

// Size of the per-stream read and write buffers. Fixed, so memory does not
// depend on the image.
constexpr std::size_t kBufferSize = std::size_t{256} * 1024;

// Every buffer of the library, the stream buffers and the rows, comes from
// allocate: bytes of uninitialised memory starting on a 64-byte cache line.
// Exhausted memory ends the program with "out of memory: cannot allocate
// <what> (<bytes> bytes)". Other allocations (strings, the list of streams)
// are covered by the handler pgm_init installs.
unsigned char* allocate(std::size_t bytes, const char* what);
void release(unsigned char* block);
struct Release {
    void operator()(unsigned char* block) const { release(block); }
};
using Buffer = std::unique_ptr<unsigned char[], Release>;

// Reports exhausted memory with a fixed text, after writing what was
// written, and ends the process with status 1. Takes no memory itself.
[[noreturn]] void exhausted_memory();

// What the library keeps of a stream being read.
struct Input {
    Buffer buffer;  // the bytes read and not yet given out, from pos to end
    std::size_t pos = 0;
    std::size_t end = 0;
    int fd = -1;            // the descriptor read; -1 for a stream in memory (stdio)
    bool arrives = false;   // a pipe, a terminal or a socket: bytes arrive over time
    bool seekable = false;  // a regular file: its size is watched, its offset restored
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

    // start_reading has run.
    bool started() const { return buffer != nullptr; }
};

// What the library keeps of a stream being written.
struct Output {
    Buffer buffer;  // bytes not yet handed to the descriptor
    std::size_t len = 0;
    int fd = -1;  // -1 for a stream in memory (stdio)
    bool writing = false;  // a header was written to it
    bool plain = false;
    // While a regular file is read: where each row written since the last
    // delivery starts in the buffer, and how many input rows had been read
    // when it was written. A file found to have shrunk takes back the rows
    // written once its first missing row had been read.
    struct Mark {
        int rows_read;
        std::size_t at;
    };
    std::vector<Mark> marks;
};

// What the library remembers about one open stream.
struct Stream {
    std::FILE* file = nullptr;
    std::string where;  // for messages: "'x.pgm'" or "standard input"
    std::string name;   // the name it was opened by; empty for a standard stream
    Input input;
    Output output;
};

// Reports a failure of the library itself and ends the program as
// pm_error does, but as it stands: each of these messages names what it is
// about (the file, the stream, the field, the memory), so none is framed.
[[noreturn]] void report(const char* format, ...)
    __attribute__((format(VORLIM_PRINTF_FORMAT, 1, 2)));

// Remembers the image whose header s has just yielded, for pm_error's frame.
void note_image(const Stream& s, int cols, int rows);

// The state of file, created on first use.
Stream& stream_of(std::FILE* file);

// Drops the state of file, without writing or closing anything.
void forget_stream(std::FILE* file);

// Writes the buffered output of every stream to its file, without checking:
// called on the way out of a failure so that what was written stays written.
void flush_all_quietly();

// Hands the buffered output of s to its file, once every regular file being
// read is found whole (check_size); a failed write ends the program.
void flush_output(Stream& s);

// Gives s its input buffer and learns what kind of file it reads.
void start_reading(Stream& s);

// Reads into to, room bytes at most (room > 0): from a regular file (or a
// stream with no descriptor) as much as fits; from a pipe, a terminal or a
// socket what has arrived, with one read that waits only for the first
// byte, and only after every stream's pending output has reached its
// descriptor; there the header is read a byte at a time and a raw raster
// no further than its end, so that nothing after the image is taken.
// Returns 0 at the end of the input; a read error ends the program.
std::size_t read_input(Stream& s, unsigned char* to, std::size_t room);

// Called once the header is read: where the raster starts and, for a raw
// raster (row_bytes > 0), how far an input that arrives may be read.
void start_raster(Stream& s, std::size_t row_bytes);

// Called after each row read: a plain file's row end is kept.
void row_read(Stream& s);

// For a regular file: fails as a premature end, at the row where the file
// now ends, if the file no longer holds every byte read from it so far,
// first taking back the output written since that row was read.
void check_size(Stream& s);

// Leaves a regular file's offset just after the bytes consumed, so that the
// next reader of the descriptor starts there.
void leave_position(Stream& s);

// Rows remembered (Input::row_ends, Output::marks) before a check of the
// size lets them go.
constexpr std::size_t kMaxMarks = 4096;

// Marks where the next row written to s starts (Output::marks), while a
// regular file is read.
void mark_row(Stream& s);

// The stream of a regular file being read, or null.
Stream* watched_input();

// A 16-bit sample stored most significant byte first, as raw PGM stores it,
// read from or written to memory as a native std::uint16_t.
inline std::uint16_t from_big_endian(std::uint16_t stored) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return stored;
#else
    return static_cast<std::uint16_t>(stored << 8 | stored >> 8);
#endif
}

// Raw samples to rows and back (raw_rows.cpp): one byte, or two bytes most
// significant first, per sample. The narrowing ones keep the low 8 or 16
// bits and return the or of the samples, for the check against maxval, as
// or_samples does alone.
void widen_bytes(const unsigned char* in, gray* out, std::size_t n);
void widen_pairs(const unsigned char* in, gray* out, std::size_t n);
gray narrow_to_bytes(const gray* in, unsigned char* out, std::size_t n);
gray narrow_to_pairs(const gray* in, unsigned char* out, std::size_t n);
gray or_samples(const gray* row, std::size_t n);

// Files by name (platform.cpp). Names are bytes on POSIX and UTF-8 on
// Windows, where they are opened through their UTF-16 form.
std::FILE* open_file(const char* name, const char* mode);
bool is_directory(const char* name);
// On Windows, points argv[0..argc) at the UTF-8 forms of the command line's
// arguments; elsewhere does nothing.
void use_utf8_arguments(int argc, char* argv[]);

// True once --plain was given.
bool plain_forced();

// Quotes bytes for a message: printable ASCII as is, others as \xHH, cut
// after max_len bytes with "...".
std::string quoted(const char* bytes, std::size_t len, std::size_t max_len = 40);

}  // namespace vorlim

#endif

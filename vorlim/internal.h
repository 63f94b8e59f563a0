// Shared state and helpers of the vorlim sources; not part of the API.
#ifndef VORLIM_INTERNAL_H
#define VORLIM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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

// What the library remembers about one open stream.
struct Stream {
    std::FILE* file = nullptr;
    std::string where;  // for messages: "'x.pgm'" or "standard input"

    // Reading: the bytes of the file at hand, in a buffer or, for a regular
    // file, in a window mapped over it; and the header for messages.
    Buffer in;
    const unsigned char* in_data = nullptr;  // in.get() or the window
    std::size_t in_pos = 0;  // next unread byte of in_data
    std::size_t in_end = 0;  // end of the valid bytes
    bool arrives = false;    // a descriptor whose bytes arrive over time
    unsigned char* window = nullptr;  // the mapping, page-aligned; or none
    std::size_t window_len = 0;
    std::uint64_t data_offset = 0;  // offset in the file of in_data[0]
    int rows = 0;
    int next_row = 0;  // rows read so far

    // Writing: bytes not yet handed to the file.
    Buffer out;
    std::size_t out_len = 0;
    bool writing = false;  // a header was written to it
    bool handed = false;   // bytes given to stdio since its last flush
    bool plain = false;

    // start_reading has run: in_data points at the buffer or the window.
    bool started() const { return in_data != nullptr; }
    // Read through a window mapped over the file.
    bool mapped() const { return window != nullptr; }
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

// Hands the buffered output of s to its file; a failed write ends the program.
void flush_output(Stream& s);

// Gives s its input buffer and learns what kind of file it reads.
void start_reading(Stream& s);

// For a mapped stream: maps the next window, which starts with the unread
// bytes; returns how many bytes were added, 0 at the end of the file.
std::size_t map_more(Stream& s);

// Unmaps the window of a mapped stream.
void unmap(Stream& s);

// Reads into to, room bytes at most (room > 0): from a regular file (or a
// stream with no descriptor) as much as fits; from a pipe, a terminal or a
// socket what has arrived, with one read that waits only for the first
// byte, and only after every stream's pending output has reached its
// descriptor. Returns 0 at the end of the input; a read error ends the
// program.
std::size_t read_input(Stream& s, unsigned char* to, std::size_t room);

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

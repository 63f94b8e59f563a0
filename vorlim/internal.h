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

struct Stream;  // streams.h

// Rows remembered while a regular file is read (Input::row_ends,
// Output::marks) before a check of its size lets them go.
constexpr std::size_t kMaxMarks = 4096;

// Reports a failure of the library itself and ends the program as
// pm_error does, but as it stands: each of these messages names what it is
// about (the file, the stream, the field, the memory), so none is framed.
[[noreturn]] void report(const char* format, ...)
    __attribute__((format(VORLIM_PRINTF_FORMAT, 1, 2)));

// The exit status of an input that holds no byte at all: no image, as at
// the end of a stream of images, which a loop over one tells apart from a
// bad image (status 1).
constexpr int kNoImageStatus = 2;

// As report, with the exit status kNoImageStatus.
[[noreturn]] void report_no_image(const char* format, ...)
    __attribute__((format(VORLIM_PRINTF_FORMAT, 1, 2)));

// Prints "<program>: warning: <message>" on standard error and goes on.
void warn(const char* format, ...) __attribute__((format(VORLIM_PRINTF_FORMAT, 1, 2)));

// Registers a clean-up that every failure runs before it reports and ends
// the process (the temporary of --output); it must take no memory.
void at_failure(void (*clean_up)());

// Remembers the image whose header s has just yielded, for pm_error's frame.
void note_image(const Stream& s, int cols, int rows);

// Hands the text of every failure to handler in place of printing it and
// ending the process (nullptr: the normal behaviour), for the tests and the
// fuzz target (hooks/testing.h).
using FailureHandler = void (*)(const char* text);
void take_failures(FailureHandler handler);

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
// True when fd is a terminal (on Windows a console: _isatty is true for NUL
// too).
bool is_terminal(int fd);
#ifdef _WIN32
// The UTF-16 form of the UTF-8 text, or false if it is not valid UTF-8.
bool widen(const char* text, std::wstring& wide);
#endif
// On Windows, points argv[0..argc) at the UTF-8 forms of the command line's
// arguments; elsewhere does nothing.
void use_utf8_arguments(int argc, char* argv[]);

// True once --plain was given.
bool plain_forced();

// Quotes bytes read from a file for a message: printable ASCII as is,
// others as \xHH, cut after max_len bytes with "...".
std::string quoted(const char* bytes, std::size_t len, std::size_t max_len = 40);

// How many bytes at the start of bytes[0, len) form one character that a
// message may show as it is: printable ASCII, or, where the locale's
// character set is UTF-8, a valid UTF-8 sequence that is no control
// character (C1), no format character (bidirectional marks and overrides,
// zero-width characters, tags, the byte order mark) and no line or
// paragraph separator. 0 where the first byte is unsafe for a terminal.
std::size_t shown_as_is(const char* bytes, std::size_t len);

// True when every byte of name is part of a character shown as it is.
bool shown_whole(const std::string& name);

// A name the user typed (a file, an operand, an option's argument) quoted
// for a message, never cut: each unsafe byte as \xHH, the rest as typed.
std::string quoted_name(const char* name);

}  // namespace vorlim

#endif

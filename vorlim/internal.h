// Shared state and helpers of the vorlim sources; not part of the API.
#ifndef VORLIM_INTERNAL_H
#define VORLIM_INTERNAL_H

#include <cstddef>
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

// What the library remembers about one open stream.
struct Stream {
    std::FILE* file = nullptr;
    std::string where;  // for messages: "'x.pgm'" or "standard input"

    // Reading: a buffer over the file, and the header for messages.
    std::unique_ptr<unsigned char[]> in;
    std::size_t in_pos = 0;  // next unread byte
    std::size_t in_end = 0;  // end of the valid bytes
    int rows = 0;
    int next_row = 0;  // rows read so far

    // Writing: bytes not yet handed to the file.
    std::unique_ptr<unsigned char[]> out;
    std::size_t out_len = 0;
    bool writing = false;  // a header was written to it
    bool plain = false;
    int line_len = 0;  // characters on the current plain output line
};

// The state of file, created on first use.
Stream& stream_of(std::FILE* file);

// Writes the buffered output of every stream to its file, without checking:
// called on the way out of a failure so that what was written stays written.
void flush_all_quietly();

// Hands the buffered output of s to its file; a failed write ends the program.
void flush_output(Stream& s);

// True once --plain was given.
bool plain_forced();

// Quotes bytes for a message: printable ASCII as is, others as \xHH, cut
// after max_len bytes with "...".
std::string quoted(const char* bytes, std::size_t len, std::size_t max_len = 40);

}  // namespace vorlim

#endif

// The streams the library has open: each one's reading and writing state,
// the registry of them, and what concerns both sides: output delivered
// before a read waits, and the watch on a regular file being read, whose
// shrinking behind the reader lets no output out and no run succeed that
// was computed from bytes it no longer holds (streams.cpp).
#ifndef VORLIM_STREAMS_H
#define VORLIM_STREAMS_H

#include <cstdio>
#include <string>

#include "input.h"
#include "output.h"

namespace vorlim {

// What the library remembers about one open stream.
struct Stream {
    std::FILE* file = nullptr;
    std::string where;  // for messages: "'x.pgm'" or "standard input"
    std::string name;   // the name it was opened by; empty for a standard stream
    bool operand = false;  // given as an operand ("-" for standard input)
    Input input;
    Output output;
};

// The state of file, created on first use.
Stream& stream_of(std::FILE* file);

// Drops the state of file, without writing or closing anything.
void forget_stream(std::FILE* file);

// For a regular file: fails as a premature end, at the row where the file
// now ends, if it no longer holds every byte its image needs of those read,
// after taking back the output written once that row had been read.
void check_size(Stream& s);

// Delivers s's buffered output, once every regular file being read is
// found whole; a failed write ends the program.
void flush_output(Stream& s);

// Writes the buffered output of every stream to its file, without checking:
// called on the way out of a failure so that what was written stays written.
void flush_all_quietly();

// Marks where the next row written to s starts, while a regular file is
// read.
void mark_row(Stream& s);

}  // namespace vorlim

#endif

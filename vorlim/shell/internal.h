// What the shell's sources share: how a failure ends the process, the
// options taken, the platform's files and names; not part of the API.
#ifndef VORLIM_INTERNAL_H
#define VORLIM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "failure.h"
#include "platform.h"
#include "vorlim.h"

namespace vorlim {

// Reports exhausted memory with a fixed text, after writing what was
// written, and ends the process with status 1. Takes no memory itself.
[[noreturn]] void exhausted_memory();

struct Stream;  // streams.h

// The one way out of a failure (messages.cpp): the registered clean-ups
// run (the temporary of --output goes), what was written to a stream stays
// written, then text, the program's prefix included, goes to standard
// error and the process ends with status.
[[noreturn]] void end_with(const std::string& text, int status = 1);

// Reports a failure of the library itself and ends the program as
// pm_error does, but as it stands: each of these messages names what it is
// about (the file, the stream, the field, the memory), so none is framed.
[[noreturn]] void report(const char* format, ...)
    __attribute__((format(VORLIM_PRINTF_FORMAT, 1, 2)));

// Ends the program with a failure the codec returned: its message, and
// the exit status 2 for an input with no image, else 1.
[[noreturn]] void report(const Status& status);

// The exit status of an input that holds no byte at all: no image, as at
// the end of a stream of images, which a loop over one tells apart from a
// bad image (status 1).
constexpr int kNoImageStatus = 2;

// Prints "<program>: warning: <message>" on standard error and goes on.
void warn(const char* format, ...) __attribute__((format(VORLIM_PRINTF_FORMAT, 1, 2)));

// Registers a clean-up that every failure runs before it reports and ends
// the process (the temporary of --output); it must take no memory.
void at_failure(void (*clean_up)());

// Remembers the image whose header s has just yielded, for pm_error's frame.
void note_image(const Stream& s, int cols, int rows);

// True once --plain was given.
bool plain_forced();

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

// Hooks for the fuzz target and its replay. Not part of the library's API:
// the program never includes this header, and with no handler set the
// library behaves exactly as vorlim.h says.
#ifndef VORLIM_TESTING_H
#define VORLIM_TESTING_H

#include <cstdio>

namespace vorlim::hooks {

// Receives the text pm_error or pm_usage would print (with the program
// prefix and the final newline) in place of printing it and ending the
// process. It must not return: it throws, so that the reader's locals are
// destroyed on the way out. If it does return, the process ends as usual.
// nullptr restores the normal behaviour.
using FailureHandler = void (*)(const char* text);
void set_failure_handler(FailureHandler handler);

// Drops what the library remembers about file (buffers, header, rows read)
// without writing or closing anything. Needed after a failure was handed
// back, because state is keyed by FILE* and the next stream opened may get
// the same address.
void forget_stream(std::FILE* file);

// Turns the plain reader's 64-byte block parsing off (false) or back on
// where the processor has it, so that tests and benchmarks can compare it
// with the sample-at-a-time loop. Returns whether it is now on.
bool set_plain_blocks(bool enabled);

}  // namespace vorlim::hooks

#endif

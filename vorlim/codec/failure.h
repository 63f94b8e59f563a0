// How the codec fails: inside, a failure unwinds to the operation the
// caller called, which returns it as its Status (guarded), so that the
// parsers stay straight-line code and no failure ends the process. The
// texts messages share are made here once.
#ifndef VORLIM_CODEC_FAILURE_H
#define VORLIM_CODEC_FAILURE_H

#include <cstdarg>
#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "status.h"

// The printf dialect of the messages: MinGW's C++ runtime formats as GNU
// does and names that dialect, which differs from the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define VORLIM_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define VORLIM_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

namespace vorlim {

struct Failure {
    Status status;
};

// Ends the operation with outcome and the formatted message, about the
// header or the input as a whole.
[[noreturn]] void fail(Outcome outcome, const char* format, ...) VORLIM_FORMAT(2, 3);

// The same about sample `sample` (from 1; 0 for none) of row `row` (from 1).
[[noreturn]] void fail_at(Outcome outcome, int row, int sample, const char* format, ...)
    VORLIM_FORMAT(4, 5);

// Runs the operation; returns ok or how it failed. Memory exhausted where
// no handler ends the process (a test, the fuzz target) is a failure like
// the others.
template <class Operation>
Status guarded(Operation&& operation) noexcept {
    try {
        std::forward<Operation>(operation)();
        return {};
    } catch (Failure& failure) {
        return std::move(failure.status);
    } catch (const std::bad_alloc&) {
        return Status(Outcome::out_of_memory, "out of memory");
    }
}

// The printf-style message, formatted.
std::string formatted(const char* format, va_list args);

// Bytes read from an input, quoted for a message: printable ASCII as is,
// the others as \xHH, cut after max_len bytes with "...".
std::string quoted(const char* bytes, std::size_t len, std::size_t max_len = 40);

// "at row R of N, sample S of C", or "at row R of N" for sample 0: where
// in a raster a message is about.
std::string location(int row, int rows, int sample, int samples);

}  // namespace vorlim

#endif

// Writing a stream: the state it keeps, its buffer, and the delivery of
// the buffered bytes (output.cpp).
#ifndef VORLIM_OUTPUT_H
#define VORLIM_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <vector>

#include "internal.h"

namespace vorlim {

// What the library keeps of a stream being written.
struct Output {
    Buffer buffer;  // bytes not yet handed to the descriptor
    std::size_t len = 0;
    int fd = -1;  // -1 for a stream in memory (stdio)
    bool writing = false;  // a header was written to it
    bool plain = false;
    // While a regular file is read: where each row written since the last
    // delivery starts in the buffer, and how many input rows had been read
    // when it was written, so that a shrink can take them back.
    struct Mark {
        int rows_read;
        std::size_t at;
    };
    std::vector<Mark> marks;
};

// Hands out's buffered bytes to its descriptor: partial writes continued,
// an interrupted one retried, a descriptor made non-blocking waited on; or
// to file through stdio for a stream in memory. False, with errno, on
// failure; the buffer is empty either way.
bool deliver(Output& out, std::FILE* file);

// Takes back the undelivered rows written once input row `row` (from 1; 0
// for any) had been read.
void take_back_rows_after(Output& out, int row);

}  // namespace vorlim

#endif

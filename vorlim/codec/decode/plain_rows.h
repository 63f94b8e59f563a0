// The dispatch point of the plain row reader: the ways it parses runs of
// samples, from the fastest to a sample at a time.
#ifndef VORLIM_PLAIN_ROWS_H
#define VORLIM_PLAIN_ROWS_H

#include "dispatch.h"
#include "gray.h"

namespace vorlim {

// One way: its name, its features, and the block parser that takes runs of
// samples before the sample-at-a-time loop (plain_blocks.h), or nullptr
// for that loop alone.
struct PlainParser {
    const char* name;
    cpu::FeatureSet needs;
    const unsigned char* (*blocks)(const unsigned char* p, const unsigned char* end,
                                   gray* row, int& column, int cols);
};

// Every way, fastest first, ending with "samples", which needs nothing.
extern cpu::Dispatch<PlainParser> g_plain_parsers;

}  // namespace vorlim

#endif

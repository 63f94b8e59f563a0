// Hooks for the tests, the benchmarks and the fuzz target with its replay.
// Not part of the library's API: the program never includes this header,
// and with no hook used the library behaves exactly as vorlim.h says.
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

// How the plain reader parses runs of samples, from the portable one to the
// fastest: a sample at a time; 64-byte blocks classified at once (AVX2),
// summing the digits of each sample on its own; blocks whose samples of up
// to 4 digits are summed all at once, the whole block in one go
// (AVX-512BW); and those sums packed into the row without a loop per sample
// (AVX-512 VBMI and VBMI2). The reader uses the fastest the processor has; tests and
// benchmarks may ask for a slower one to compare. Returns the way now in
// use: the one wanted, or the fastest the processor has if that is slower.
enum class PlainParsing {
    samples,
    blocks_summing_each_sample,
    blocks_summing_whole_block,
    blocks_packing_whole_block_sums,
};
PlainParsing set_plain_parsing(PlainParsing wanted);

// The name of a way of parsing, for the tests' messages.
inline const char* name(PlainParsing way) {
    switch (way) {
        case PlainParsing::samples: return "samples";
        case PlainParsing::blocks_summing_each_sample: return "blocks summing each sample";
        case PlainParsing::blocks_summing_whole_block: return "blocks summing the whole block";
        case PlainParsing::blocks_packing_whole_block_sums:
            return "blocks packing the whole block's sums";
    }
    return "?";
}

// The name of the raw row loops in use ("avx512", "avx2", "baseline").
const char* row_loops_in_use();

}  // namespace vorlim::hooks

#endif

// The dispatch point of the raw row loops (internal.h declares the loops).
#ifndef VORLIM_RAW_ROWS_H
#define VORLIM_RAW_ROWS_H

#include <cstddef>

#include "dispatch.h"
#include "gray.h"

namespace vorlim {

// One implementation of the row loops.
struct RowLoops {
    const char* name;
    cpu::FeatureSet needs;
    void (*widen_bytes)(const unsigned char* in, gray* out, std::size_t n);
    void (*widen_pairs)(const unsigned char* in, gray* out, std::size_t n);
    gray (*narrow_to_bytes)(const gray* in, unsigned char* out, std::size_t n);
    gray (*narrow_to_pairs)(const gray* in, unsigned char* out, std::size_t n);
    gray (*or_samples)(const gray* row, std::size_t n);
};

// Every implementation, fastest first, ending with the portable loops.
extern cpu::Dispatch<RowLoops> g_row_loops;

}  // namespace vorlim

#endif

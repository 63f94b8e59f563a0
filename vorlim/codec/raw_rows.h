// Raw samples to rows and back: how wide a raw sample is, the loops that
// widen and narrow whole runs of them, and their dispatch point.
#ifndef VORLIM_RAW_ROWS_H
#define VORLIM_RAW_ROWS_H

#include <cstddef>

#include "dispatch.h"
#include "gray.h"

namespace vorlim {

// The bytes a raw sample takes: one where maxval < 256, else two, most
// significant first.
constexpr std::size_t sample_bytes(gray maxval) { return maxval > 255 ? 2 : 1; }

// The loops of the chosen implementation. The narrowing ones keep the low
// 8 or 16 bits and return the or of the samples, for the check against
// maxval, as or_samples does alone.
void widen_bytes(const unsigned char* in, gray* out, std::size_t n);
void widen_pairs(const unsigned char* in, gray* out, std::size_t n);
gray narrow_to_bytes(const gray* in, unsigned char* out, std::size_t n);
gray narrow_to_pairs(const gray* in, unsigned char* out, std::size_t n);
gray or_samples(const gray* row, std::size_t n);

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

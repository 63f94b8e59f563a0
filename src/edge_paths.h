// The implementations behind edge_row, for tests and benchmarks: the
// program itself calls edge_row alone (edge.h).
#ifndef EDGEFILTER_EDGE_PATHS_H
#define EDGEFILTER_EDGE_PATHS_H

#include <cstddef>

#include "cpu_features.h"
#include "edge.h"

using EdgeRowFn = void (*)(const gray* above, const gray* current,
                           const gray* below, int cols, gray maxval, gray* out);

// One implementation: its name ("scalar", "avx2", ...), the processor
// features it needs, and the row function, callable only where
// vorlim::cpu::supports(needs).
struct EdgePath {
    const char* name;
    vorlim::cpu::FeatureSet needs;
    EdgeRowFn row;
};

// Every implementation in this build, fastest first; the last is the scalar
// row, which needs nothing. edge_row runs the first this processor supports.
struct EdgePathList {
    const EdgePath* first;
    std::size_t size;
    const EdgePath* begin() const { return first; }
    const EdgePath* end() const { return first + size; }
};
EdgePathList edge_paths();

// The implementation edge_row runs.
const EdgePath& edge_row_chosen();

// The plain loop over edge_sample.
void edge_row_scalar(const gray* above, const gray* current, const gray* below,
                     int cols, gray maxval, gray* out);

// The arithmetic after the gradients (square root, division by 1.8, limit,
// halving, truncation): the output sample for q = gx*gx + gy*gy as
// edge_sample computes it in double. The output depends on q and maxval
// only.
gray edge_from_square(double q, gray maxval);

#endif

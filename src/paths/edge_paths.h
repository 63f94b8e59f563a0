// The implementations behind edge_row, for tests and benchmarks: the
// program itself calls edge_row alone (edge.h).
#ifndef EDGEFILTER_EDGE_PATHS_H
#define EDGEFILTER_EDGE_PATHS_H

#include <cstddef>

#include "dispatch.h"
#include "edge.h"

using EdgeRowFn = void (*)(const gray* above, const gray* current,
                           const gray* below, int cols, gray maxval, gray* out);

// One implementation: its name ("scalar", "avx2", ...), the processor
// features it needs, and the row function, callable only where
// cpu::supports(needs).
struct EdgePath {
    const char* name;
    cpu::FeatureSet needs;
    EdgeRowFn row;
};

// The dispatch point of edge_row: every implementation in this build,
// fastest first, ending with the scalar row, which needs nothing, and the
// one edge_row runs (g_edge_paths.chosen()).
extern cpu::Dispatch<EdgePath> g_edge_paths;

// The plain loop over edge_sample.
void edge_row_scalar(const gray* above, const gray* current, const gray* below,
                     int cols, gray maxval, gray* out);

// The arithmetic after the gradients (square root, division by 1.8, limit,
// halving, truncation): the output sample for q = gx*gx + gy*gy as
// edge_sample computes it in double. The output depends on q and maxval
// only.
gray edge_from_square(double q, gray maxval);

#endif

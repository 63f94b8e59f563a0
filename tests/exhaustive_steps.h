// The steps of the arithmetic's output, shared by the proofs.
#ifndef EDGEFILTER_TESTS_EXHAUSTIVE_STEPS_H
#define EDGEFILTER_TESTS_EXHAUSTIVE_STEPS_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "edge_paths.h"

// The exact steps of edge_from_square with maxval 65535: threshold[j] is the
// least q whose output is at least j, for j = 1 .. 32767. Found by walking
// from the estimate (3.6 j)^2, so the estimate need not be right.
inline std::vector<std::uint64_t> thresholds() {
    std::vector<std::uint64_t> at(32768, 0);
    auto out = [](std::uint64_t q) { return edge_from_square(double(q), 65535); };
    for (gray j = 1; j <= 32767; ++j) {
        auto q = static_cast<std::uint64_t>(std::llround(3.6 * j * 3.6 * j));
        while (out(q) < j) ++q;
        while (q > 0 && out(q - 1) >= j) --q;
        at[j] = q;
    }
    return at;
}

#endif

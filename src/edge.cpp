// The scalar kernel: the readable statement of the arithmetic in edge.h.
// Built with -ffp-contract=off so that no multiply-add is fused.
#include "edge.h"

#include <cassert>
#include <cmath>

gray edge_sample(gray a0, gray a1, gray a2, gray m0, gray m2, gray b0, gray b1,
                 gray b2, gray maxval) {
    const double gx = (double(a2) - double(a0)) + 2.0 * (double(m2) - double(m0)) +
                      (double(b2) - double(b0));
    const double gy = (double(b0) + 2.0 * double(b1) + double(b2)) -
                      (double(a0) + 2.0 * double(a1) + double(a2));
    double s = std::sqrt(gx * gx + gy * gy);
    s = s / 1.8;
    if (double(maxval) < s) s = double(maxval);
    s = s * 0.5;
    return static_cast<gray>(s);  // s >= 0, so this rounds down
}

void edge_row(const gray* above, const gray* current, const gray* below,
              int cols, gray maxval, gray* out) {
    assert(cols >= 3);
    for (int c = 1; c < cols - 1; ++c) {
        out[c] = edge_sample(above[c - 1], above[c], above[c + 1], current[c - 1],
                             current[c + 1], below[c - 1], below[c], below[c + 1],
                             maxval);
    }
}

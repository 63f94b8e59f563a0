// The scalar kernel, the readable statement of the arithmetic in edge.h, and
// the one dispatch point that picks the implementation behind edge_row.
// Built with -ffp-contract=off so that no multiply-add is fused.
#include <cassert>
#include <cmath>

#include "edge_paths.h"
#include "edge_simd.h"

// Wider intermediates (x87's 80-bit registers) round differently: a step of
// 9 would give 9, not 10. The build asks for SSE2 math where it can.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "the kernel needs double arithmetic without excess precision (on 32-bit x86: -msse2 -mfpmath=sse)"
#endif

gray edge_from_square(double q, gray maxval) {
    double s = std::sqrt(q);
    s = s / 1.8;
    if (double(maxval) < s) s = double(maxval);
    s = s * 0.5;
    return static_cast<gray>(s);  // s >= 0, so this rounds down
}

gray edge_sample(gray a0, gray a1, gray a2, gray m0, gray m2, gray b0, gray b1,
                 gray b2, gray maxval) {
    const double gx = (double(a2) - double(a0)) + 2.0 * (double(m2) - double(m0)) +
                      (double(b2) - double(b0));
    const double gy = (double(b0) + 2.0 * double(b1) + double(b2)) -
                      (double(a0) + 2.0 * double(a1) + double(a2));
    return edge_from_square(gx * gx + gy * gy, maxval);
}

void edge_simd::columns_scalar(const gray* above, const gray* current,
                               const gray* below, int first, int last, gray maxval,
                               gray* out) {
    for (int c = first; c <= last; ++c) {
        out[c] = edge_sample(above[c - 1], above[c], above[c + 1], current[c - 1],
                             current[c + 1], below[c - 1], below[c], below[c + 1],
                             maxval);
    }
}

void edge_row_scalar(const gray* above, const gray* current, const gray* below,
                     int cols, gray maxval, gray* out) {
    assert(cols >= 3);
    edge_simd::columns_scalar(above, current, below, 1, cols - 2, maxval, out);
}

namespace {

using cpu::features_named;

// Every implementation, fastest first: the one priority list of edge_row.
constexpr EdgePath kEdgePaths[] = {
#if CPU_X86
    {"avx512bw", features_named(EDGE_AVX512BW_FEATURES), edge_simd::edge_row_avx512bw},
    {"avx2", features_named(EDGE_AVX2_FEATURES), edge_simd::edge_row_avx2},
#elif CPU_NEON
    {"neon", features_named(EDGE_NEON_FEATURES), edge_simd::edge_row_neon},
#endif
    {"scalar", 0, edge_row_scalar},
};

}  // namespace

cpu::Dispatch<EdgePath> g_edge_paths(kEdgePaths);

void edge_row(const gray* above, const gray* current, const gray* below,
              int cols, gray maxval, gray* out) {
    assert(cols >= 3);
    g_edge_paths.chosen().row(above, current, below, cols, maxval, out);
}

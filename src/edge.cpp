// The scalar kernel, the readable statement of the arithmetic in edge.h, and
// the one dispatch point that picks the implementation behind edge_row.
// Built with -ffp-contract=off so that no multiply-add is fused.
#include "edge.h"

#include <cassert>
#include <initializer_list>
#include <cmath>

#include "edge_simd.h"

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

EdgeRowFn edge_row_path(EdgePath path) {
#if EDGEFILTER_SIMD
    __builtin_cpu_init();  // may run before main, from a static initialiser
    if (path == EdgePath::avx512bw) {
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                   ? edge_simd::edge_row_avx512bw
                   : nullptr;
    }
    if (path == EdgePath::avx512) {
        return __builtin_cpu_supports("avx512f") ? edge_simd::edge_row_avx512 : nullptr;
    }
    if (path == EdgePath::avx2) {
        return __builtin_cpu_supports("avx2") ? edge_simd::edge_row_avx2 : nullptr;
    }
#endif
    return path == EdgePath::scalar ? edge_row_scalar : nullptr;
}

EdgePath edge_row_chosen() {
    static const EdgePath chosen = [] {
        for (EdgePath p : {EdgePath::avx512bw, EdgePath::avx512, EdgePath::avx2}) {
            if (edge_row_path(p) != nullptr) return p;
        }
        return EdgePath::scalar;
    }();
    return chosen;
}

const char* edge_path_name(EdgePath path) {
    switch (path) {
        case EdgePath::avx2: return "avx2";
        case EdgePath::avx512: return "avx512";
        case EdgePath::avx512bw: return "avx512bw";
        case EdgePath::scalar: break;
    }
    return "scalar";
}

namespace {
// The dispatch point: set once, before main runs.
const EdgeRowFn g_edge_row = edge_row_path(edge_row_chosen());
}  // namespace

void edge_row(const gray* above, const gray* current, const gray* below,
              int cols, gray maxval, gray* out) {
    assert(cols >= 3);
    g_edge_row(above, current, below, cols, maxval, out);
}

// edge_row for aarch64, where Advanced SIMD (NEON) is always present: 4
// columns per vector in single precision, 2 in double. The lanes compute
// edge_simd::from_square_float (maxval <= 255) or from_square_double; see
// edge_simd.h for their ranges and proofs.
//
// This is a plain loop over those forms, written so that the compiler
// vectorizes it: gradients in 32-bit integers, one conversion, the form,
// and an or of every sample read for the range check. GCC 12 -O3 turns it
// into the instructions a hand-written intrinsics version uses (ldr q, add,
// shl, scvtf, fmul, fadd, fsqrt v.4s / v.2d, fcvtzu), which measured no
// faster (bench/README.md). The file is compiled with -O3 -fno-math-errno:
// without them GCC 12 leaves the loop scalar (sqrt would have to set errno,
// which it never does here, as q >= 0). The index is a size_t, as Clang 14
// does not vectorize the neighbour loads with an int one.
// tests/kernel_code.cmake checks the object code for vector square roots and
// for the absence of fused multiply-adds.
#include <cstddef>
#include <cstdint>

#include "edge_simd.h"

namespace edge_simd {
namespace {

// Columns 1 to cols - 2 by form(gx, gy); returns every sample read, or-ed.
// The gradients are taken modulo 2^32 and read as signed: exact while every
// sample is at most kMaxVectorSample, and the caller redoes the row if not.
template <typename Form>
gray columns(const gray* __restrict above, const gray* __restrict current,
             const gray* __restrict below, int cols, gray* __restrict out, Form form) {
    const auto n = static_cast<std::size_t>(cols);
    gray any = 0;
    for (std::size_t c = 1; c + 1 < n; ++c) {
        const gray a0 = above[c - 1], a1 = above[c], a2 = above[c + 1];
        const gray m0 = current[c - 1], m2 = current[c + 1];
        const gray b0 = below[c - 1], b1 = below[c], b2 = below[c + 1];
        any |= a0 | a1 | a2 | m0 | m2 | b0 | b1 | b2;
        const auto gx = static_cast<std::int32_t>((a2 - a0) + 2 * (m2 - m0) + (b2 - b0));
        const auto gy = static_cast<std::int32_t>((b0 + 2 * b1 + b2) - (a0 + 2 * a1 + a2));
        out[c] = form(gx, gy);
    }
    return any;
}

}  // namespace

void edge_row_neon(const gray* above, const gray* current, const gray* below,
                   int cols, gray maxval, gray* out) {
    gray any = 0;
    if (maxval <= kFloatMaxval) {
        const float half = static_cast<float>(maxval) * 0.5f;
        any = columns(above, current, below, cols, out, [half](std::int32_t gx, std::int32_t gy) {
            const auto x = static_cast<float>(gx), y = static_cast<float>(gy);
            return from_square_float(x * x + y * y, half);
        });
    } else {
        const double half = static_cast<double>(maxval) * 0.5;
        any = columns(above, current, below, cols, out, [half](std::int32_t gx, std::int32_t gy) {
            const auto x = static_cast<double>(gx), y = static_cast<double>(gy);
            return from_square_double(x * x + y * y, half);
        });
    }
    if (any > kMaxVectorSample) columns_scalar(above, current, below, 1, cols - 2, maxval, out);
}

}  // namespace edge_simd

// Internal to the kernel: the vector implementations of edge_row and the
// cheaper exact forms of the arithmetic after the gradients that their lanes
// compute.
//
// The vector kernels take gx and gy in 32-bit integers, exact while every
// sample is at most kMaxVectorSample (then |gx|, |gy| <= 4 * 65535). They
// compute a row on that assumption and redo it with the scalar code if a
// sample of the three rows is larger (possible in plain input, which is not
// checked against maxval). The AVX2 kernel ends a row with a block that
// overlaps the one before, the AVX-512BW kernel with masked loads and
// stores; the NEON loop's tail is the compiler's.
//
// Their lanes compute the forms below, which fold the halving into the
// constants: trunc(min(t, maxval) * 0.5) = trunc(min(t * 0.5, maxval * 0.5)),
// and scaling by 0.5 is exact. The forms are exact only within the stated
// ranges; each is proved against edge_from_square by
// tests/exhaustive_test.cpp, and the vector kernels against edge_row_scalar
// by tests/kernel_paths_test.cpp.
#ifndef EDGEFILTER_EDGE_SIMD_H
#define EDGEFILTER_EDGE_SIMD_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cpu_features.h"
#include "edge.h"

namespace edge_simd {

constexpr gray kMaxVectorSample = 65535;

// edge_row_avx512bw and edge_row_avx2 take the gradients in 16-bit lanes,
// exact while every sample is at most this: then |gx|, |gy| <= 4 * 8191 <
// 2^15 and gx*gx + gy*gy < 2^31.
constexpr gray kMaxNarrowSample = 8191;

// Single precision, used when maxval <= kFloatMaxval. gx and gy are exact in
// float, and so is q = gx*gx + gy*gy while it is below 2^24; a larger q
// rounds to at least 2^24. Every q >= 512 * 512 gives maxval / 2 for maxval
// <= 255, in both forms, as neither falls when q grows, so the test of every
// q up to 2 * 512 * 512 covers all q.
constexpr gray kFloatMaxval = 255;
constexpr float kHalfInverseScaleFloat = 0.2777777777777778f;  // nearest to 1/3.6

inline gray from_square_float(float q, float half_maxval) {
    float s = std::sqrt(q) * kHalfInverseScaleFloat;
    if (half_maxval < s) s = half_maxval;
    return static_cast<gray>(s);
}

// Double precision with a multiply instead of the division, for every maxval
// up to 65535 (the NEON kernel's). q is exact in double, as |gx|, |gy| <= 4 * 65535 < 2^18.
constexpr double kHalfInverseScaleDouble = 0.27777777777777777778;  // nearest to 1/3.6

inline gray from_square_double(double q, double half_maxval) {
    double s = std::sqrt(q) * kHalfInverseScaleDouble;
    if (half_maxval < s) s = half_maxval;
    return static_cast<gray>(s);
}

// The steps form, for maxval above 255 in the AVX-512BW and AVX2 kernels,
// without a double-precision square root (a vsqrtpd costs about three times
// a vsqrtps per lane): the output is min(n, maxval / 2) with
//   n = max{k : 324 k^2 <= 25 q},
// the integer part of sqrt(q) / 3.6 in exact arithmetic, whose steps are
// those of edge_from_square (proved for every output value). n is found from
// e, an estimate of sqrt(q) / 3.6 - 0.5 in single precision from q_single,
// which is q rounded to float (in the kernels, once, or twice as gx*gx +
// gy*gy): e is n or n - 1, so one exact compare settles it (in the kernels,
// in 32-bit integers: see edge_avx512bw.cpp and edge_avx2.cpp). The result
// is bounded by maxval / 2 once, at the end: where e already reaches it, the
// compare does not matter.
inline int steps_estimate(float q_single) {
    return static_cast<int>(std::sqrt(q_single) * kHalfInverseScaleFloat - 0.5f);
}

inline gray from_square_steps(std::uint64_t q, float q_single, gray maxval) {
    int e = steps_estimate(q_single);  // below 2^17, as q < 2^37
    const double next = 18.0 * (e + 1);  // 324 (e + 1)^2 = (18 (e + 1))^2, exact
    if (next * next <= 25.0 * static_cast<double>(q)) ++e;
    return static_cast<gray>(std::min(e, static_cast<int>(maxval / 2)));
}

// Columns first to last (inclusive) by edge_sample: the vector kernels'
// fallback and tail.
void columns_scalar(const gray* above, const gray* current, const gray* below,
                    int first, int last, gray maxval, gray* out);

// The vector kernels, each with the features it is compiled for and chosen
// by (see cpu_features.h and the list in edge.cpp).
#define EDGE_AVX2_FEATURES "avx2"
void edge_row_avx2(const gray* above, const gray* current, const gray* below,
                   int cols, gray maxval, gray* out);
// Its 32-bit lanes alone, for rows with samples above kMaxNarrowSample
// (exact up to kMaxVectorSample, the scalar code beyond).
void edge_row_avx2_wide(const gray* above, const gray* current, const gray* below,
                        int cols, gray maxval, gray* out);
// Hands rows it cannot take to edge_row_avx2, so it needs its features too.
#define EDGE_AVX512BW_FEATURES EDGE_AVX2_FEATURES ",avx512f,avx512bw"
void edge_row_avx512bw(const gray* above, const gray* current, const gray* below,
                       int cols, gray maxval, gray* out);
// NEON is part of aarch64: always present, and compiled without an attribute.
#define EDGE_NEON_FEATURES "neon"
void edge_row_neon(const gray* above, const gray* current, const gray* below,
                   int cols, gray maxval, gray* out);

}  // namespace edge_simd

#endif

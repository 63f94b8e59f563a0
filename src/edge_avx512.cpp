// edge_row for AVX-512F, 16 columns per step. The lanes compute
// edge_simd::from_square_float (maxval <= 255) or from_square_double; see
// edge_simd.h for their ranges and proofs.
//
// The gradients are taken apart by columns: with v(x) = a[x] + 2 m[x] + b[x]
// and d(x) = b[x] - a[x] (a the row above, m the current row, b the row below),
//   gx(c) = v(c + 1) - v(c - 1),  gy(c) = d(c - 1) + 2 d(c) + d(c + 1),
// so each sample is loaded once and the neighbours come from shifting the
// vectors of the blocks before and after (valignd).
//
// GCC 12 reports its own AVX-512 intrinsics as "maybe uninitialized" (bug
// 105593, fixed in GCC 13); the warning is false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "edge_simd.h"

#define EDGE_AVX512 VORLIM_TARGET(EDGE_AVX512_FEATURES)

namespace edge_simd {
namespace {

constexpr int kLanes = 16;

EDGE_AVX512 inline __m512i load(const gray* p) { return _mm512_loadu_si512(p); }

EDGE_AVX512 inline __m512i from_squares_float(__m512i gx, __m512i gy,
                                              __m512 half_maxval) {
    const __m512 x = _mm512_cvtepi32_ps(gx);
    const __m512 y = _mm512_cvtepi32_ps(gy);
    const __m512 q = _mm512_add_ps(_mm512_mul_ps(x, x), _mm512_mul_ps(y, y));
    const __m512 s =
        _mm512_mul_ps(_mm512_sqrt_ps(q), _mm512_set1_ps(kHalfInverseScaleFloat));
    return _mm512_cvttps_epi32(_mm512_min_ps(s, half_maxval));
}

EDGE_AVX512 inline __m256i from_squares_double(__m256i gx, __m256i gy,
                                               __m512d half_maxval) {
    const __m512d x = _mm512_cvtepi32_pd(gx);
    const __m512d y = _mm512_cvtepi32_pd(gy);
    const __m512d q = _mm512_add_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(y, y));
    const __m512d s =
        _mm512_mul_pd(_mm512_sqrt_pd(q), _mm512_set1_pd(kHalfInverseScaleDouble));
    return _mm512_cvttpd_epi32(_mm512_min_pd(s, half_maxval));
}

// The same for 16 lanes, as two halves of 8.
EDGE_AVX512 inline __m512i from_squares_double(__m512i gx, __m512i gy,
                                               __m512d half_maxval) {
    const __m256i low = from_squares_double(_mm512_castsi512_si256(gx),
                                            _mm512_castsi512_si256(gy), half_maxval);
    const __m256i high = from_squares_double(_mm512_extracti64x4_epi64(gx, 1),
                                             _mm512_extracti64x4_epi64(gy, 1), half_maxval);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

}  // namespace

EDGE_AVX512 void edge_row_avx512(const gray* above, const gray* current,
                                 const gray* below, int cols, gray maxval,
                                 gray* out) {
    const bool single = maxval <= kFloatMaxval;
    const __m512 half_float = _mm512_set1_ps(static_cast<float>(maxval) * 0.5f);
    const __m512d half_double = _mm512_set1_pd(static_cast<double>(maxval) * 0.5);

    // v and d of the block before (only its last lane, column 0, is used),
    // of the block of columns x .. x + 15, and of the block after it.
    __m512i v_before = _mm512_set1_epi32(static_cast<int>(above[0] + 2 * current[0] + below[0]));
    __m512i d_before = _mm512_set1_epi32(static_cast<int>(below[0] - above[0]));
    __m512i any = _mm512_set1_epi32(static_cast<int>(above[0] | current[0] | below[0]));
    auto columns = [&](int x, __m512i& v, __m512i& d) EDGE_AVX512 {
        const __m512i a = load(above + x), m = load(current + x), b = load(below + x);
        any = _mm512_ternarylogic_epi32(any, _mm512_or_si512(a, m), b, 0xfe);  // or
        v = _mm512_add_epi32(_mm512_add_epi32(a, b), _mm512_slli_epi32(m, 1));
        d = _mm512_sub_epi32(b, a);
    };
    __m512i v, d;
    int x = 1;
    if (x + 2 * kLanes <= cols) columns(x, v, d);
    // Block x .. x + 15 needs the block after it, columns up to x + 31.
    for (; x + 2 * kLanes <= cols; x += kLanes) {
        __m512i v_after, d_after;
        columns(x + kLanes, v_after, d_after);
        const __m512i gx = _mm512_sub_epi32(_mm512_alignr_epi32(v_after, v, 1),
                                            _mm512_alignr_epi32(v, v_before, 15));
        const __m512i gy = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_alignr_epi32(d, d_before, 15),
                             _mm512_alignr_epi32(d_after, d, 1)),
            _mm512_slli_epi32(d, 1));
        const __m512i result = single ? from_squares_float(gx, gy, half_float)
                                      : from_squares_double(gx, gy, half_double);
        _mm512_storeu_si512(out + x, result);
        v_before = v;
        d_before = d;
        v = v_after;
        d = d_after;
    }
    // The columns after the last whole block, when there was one (1 to 31
    // of them): blocks from loads one column to each side, the last one
    // ending at column cols - 2, where its loads end at cols - 1. It may
    // overlap the one before: it writes the same values again.
    const int last = cols - 1 - kLanes;
    for (; x > 1 && x <= cols - 2; x += kLanes) {
        if (x > last) x = last;
        __m512i v_left, d_left, v_mid, d_mid, v_right, d_right;
        columns(x - 1, v_left, d_left);
        columns(x, v_mid, d_mid);
        columns(x + 1, v_right, d_right);
        const __m512i gx = _mm512_sub_epi32(v_right, v_left);
        const __m512i gy =
            _mm512_add_epi32(_mm512_add_epi32(d_left, d_right), _mm512_slli_epi32(d_mid, 1));
        _mm512_storeu_si512(out + x, single ? from_squares_float(gx, gy, half_float)
                                            : from_squares_double(gx, gy, half_double));
    }
    const __m512i too_large = _mm512_set1_epi32(static_cast<int>(~kMaxVectorSample));
    if (_mm512_test_epi32_mask(any, too_large) != 0) x = 1;  // redo it all exactly
    columns_scalar(above, current, below, x, cols - 2, maxval, out);
}

}  // namespace edge_simd

// edge_row for AVX-512BW, 32 columns per step for images whose maxval is at
// most 255 (the common 8-bit image), 16 for the wider samples. The 8-bit
// lanes compute edge_simd::from_square_float, as edge_row_avx2 does for
// such images, the wide ones edge_simd::from_square_steps, which takes a
// single-precision square root where edge_row_avx2 takes a double one (a
// vsqrtpd costs about three times a vsqrtps per lane); see edge_simd.h for
// the forms, their ranges and proofs. Rows of fewer than 34 columns go to
// edge_row_avx2.
//
// The gradients are taken in 16-bit lanes, twice as many per instruction as
// in 32-bit ones, and q = gx*gx + gy*gy with one multiply-add per pair:
// exact while every sample is at most kMaxNarrowSample (then |gx|, |gy| <=
// 4 * 8191 = 32764 and q < 2^31). The samples are narrowed with signed
// saturation, so a larger sample, even one of 2^31 or more, becomes a word
// outside 0 .. 8191 and is seen; the row is then redone by edge_row_avx2,
// which is exact up to 65535 and falls back to the scalar code beyond.
//
// Narrowing two vectors of 16 samples interleaves them by 128-bit lane
// (packs_epi32 works per lane); every step after it works lane by lane
// too, and unpacking the (gx, gy) pairs per lane undoes the interleaving, so
// the two vectors of results come out in column order. The neighbours come
// from unaligned loads at c - 1 and c + 1, which hit the cache lines that the
// loads at c brought in.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning
// GCC 12 reports its own AVX-512 intrinsics as "maybe uninitialized" (bug
// 105593, fixed in GCC 13); the warning is false.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "edge_simd.h"

#define EDGE_AVX512BW CPU_TARGET(EDGE_AVX512BW_FEATURES)

namespace edge_simd {
namespace {

constexpr int kLanes = 32;  // columns per step

// Samples p[0 .. 31] as saturated signed words, interleaved by 128-bit lane.
EDGE_AVX512BW inline __m512i load_words(const gray* p) {
    return _mm512_packs_epi32(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 16));
}

EDGE_AVX512BW inline __m512i from_squares_float(__m512i q, __m512 half_maxval) {
    const __m512 s = _mm512_mul_ps(_mm512_sqrt_ps(_mm512_cvtepi32_ps(q)),
                                   _mm512_set1_ps(kHalfInverseScaleFloat));
    return _mm512_cvttps_epi32(_mm512_min_ps(s, half_maxval));
}

// Columns x .. x + 31, which read columns x - 1 .. x + 32. Ors the words of
// columns x + 1 .. x + 32 of the three rows into any.
EDGE_AVX512BW inline void block(const gray* above, const gray* current,
                                const gray* below, int x, __m512 half_maxval,
                                __m512i& any, gray* out) {
    const __m512i a0 = load_words(above + x - 1), a1 = load_words(above + x),
                  a2 = load_words(above + x + 1);
    const __m512i m0 = load_words(current + x - 1), m2 = load_words(current + x + 1);
    const __m512i b0 = load_words(below + x - 1), b1 = load_words(below + x),
                  b2 = load_words(below + x + 1);
    any = _mm512_or_si512(_mm512_ternarylogic_epi32(any, a2, m2, 0xfe), b2);  // or

    const __m512i dm = _mm512_sub_epi16(m2, m0);
    const __m512i gx = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_sub_epi16(a2, a0), _mm512_sub_epi16(b2, b0)),
        _mm512_add_epi16(dm, dm));
    const __m512i d1 = _mm512_sub_epi16(b1, a1);
    const __m512i gy = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_sub_epi16(b0, a0), _mm512_sub_epi16(b2, a2)),
        _mm512_add_epi16(d1, d1));

    const __m512i low = _mm512_unpacklo_epi16(gx, gy), high = _mm512_unpackhi_epi16(gx, gy);
    _mm512_storeu_si512(out + x, from_squares_float(_mm512_madd_epi16(low, low), half_maxval));
    _mm512_storeu_si512(out + x + 16,
                        from_squares_float(_mm512_madd_epi16(high, high), half_maxval));
}

// The wide samples (maxval above 255), 16 columns per step in 32-bit lanes,
// exact while every sample is at most kMaxVectorSample. The gradients are
// taken apart by columns: with v(x) = a[x] + 2 m[x] + b[x] and
// d(x) = b[x] - a[x],
//   gx(c) = v(c + 1) - v(c - 1),  gy(c) = d(c - 1) + 2 d(c) + d(c + 1),
// so each sample is loaded once and the neighbours come from shifting the
// vectors of the blocks before and after (valignd).
constexpr int kWideLanes = 16;

// edge_simd::from_square_steps for 16 lanes; half_maxval is maxval / 2.
// Where e < maxval / 2, e + 1 is n or n + 1, so |sqrt(25 q) - 18 (e + 1)| <
// 18 and |25 q - 324 (e + 1)^2| < 18 * (5 sqrt(q) + 18 (e + 1)) < 2^25: the
// difference is exact in 32-bit lanes that wrap, however large 25 q is, and
// its sign settles the compare. Where e reaches maxval / 2 the compare
// does not matter: the result is maxval / 2 either way.
EDGE_AVX512BW inline __m512i from_squares_steps(__m512i gx, __m512i gy,
                                                __m512i half_maxval) {
    const __m512 x = _mm512_cvtepi32_ps(gx);
    const __m512 y = _mm512_cvtepi32_ps(gy);
    const __m512 q_single = _mm512_add_ps(_mm512_mul_ps(x, x), _mm512_mul_ps(y, y));
    const __m512 estimate = _mm512_sub_ps(
        _mm512_mul_ps(_mm512_sqrt_ps(q_single), _mm512_set1_ps(kHalfInverseScaleFloat)),
        _mm512_set1_ps(0.5f));
    const __m512i e = _mm512_min_epi32(_mm512_cvttps_epi32(estimate), half_maxval);
    const __m512i q = _mm512_add_epi32(_mm512_mullo_epi32(gx, gx), _mm512_mullo_epi32(gy, gy));
    const __m512i next = _mm512_add_epi32(e, _mm512_set1_epi32(1));
    const __m512i difference =
        _mm512_sub_epi32(_mm512_mullo_epi32(q, _mm512_set1_epi32(25)),
                         _mm512_mullo_epi32(_mm512_mullo_epi32(next, next),
                                            _mm512_set1_epi32(324)));
    const __mmask16 reached = _mm512_cmpge_epi32_mask(difference, _mm512_setzero_si512());
    return _mm512_min_epi32(_mm512_mask_add_epi32(e, reached, e, _mm512_set1_epi32(1)),
                            half_maxval);
}

// cols >= 2 * kWideLanes + 1.
EDGE_AVX512BW void wide_row(const gray* above, const gray* current, const gray* below,
                            int cols, gray maxval, gray* out) {
    const __m512i half = _mm512_set1_epi32(static_cast<int>(maxval / 2));
    // v and d of the block before (only its last lane, column 0, is used),
    // of the block of columns x .. x + 15, and of the block after it.
    __m512i v_before = _mm512_set1_epi32(static_cast<int>(above[0] + 2 * current[0] + below[0]));
    __m512i d_before = _mm512_set1_epi32(static_cast<int>(below[0] - above[0]));
    __m512i any = _mm512_set1_epi32(static_cast<int>(above[0] | current[0] | below[0]));
    auto columns = [&](int x, __m512i& v, __m512i& d) EDGE_AVX512BW {
        const __m512i a = _mm512_loadu_si512(above + x), m = _mm512_loadu_si512(current + x),
                      b = _mm512_loadu_si512(below + x);
        any = _mm512_ternarylogic_epi32(any, _mm512_or_si512(a, m), b, 0xfe);  // or
        v = _mm512_add_epi32(_mm512_add_epi32(a, b), _mm512_add_epi32(m, m));
        d = _mm512_sub_epi32(b, a);
    };
    __m512i v, d;
    int x = 1;
    columns(x, v, d);
    // Block x .. x + 15 needs the block after it, columns up to x + 31.
    for (; x + 2 * kWideLanes <= cols; x += kWideLanes) {
        __m512i v_after, d_after;
        columns(x + kWideLanes, v_after, d_after);
        const __m512i gx = _mm512_sub_epi32(_mm512_alignr_epi32(v_after, v, 1),
                                            _mm512_alignr_epi32(v, v_before, 15));
        const __m512i gy = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_alignr_epi32(d, d_before, 15),
                             _mm512_alignr_epi32(d_after, d, 1)),
            _mm512_add_epi32(d, d));
        _mm512_storeu_si512(out + x, from_squares_steps(gx, gy, half));
        v_before = v;
        d_before = d;
        v = v_after;
        d = d_after;
    }
    // The columns after the last whole block (1 to 31 of them): blocks from
    // loads one column to each side, the last one ending at column cols - 2,
    // where its loads end at cols - 1. It may overlap the one before: it
    // writes the same values again.
    const int last = cols - 1 - kWideLanes;
    for (; x <= cols - 2; x += kWideLanes) {
        if (x > last) x = last;
        __m512i v_left, d_left, v_mid, d_mid, v_right, d_right;
        columns(x - 1, v_left, d_left);
        columns(x, v_mid, d_mid);
        columns(x + 1, v_right, d_right);
        const __m512i gx = _mm512_sub_epi32(v_right, v_left);
        const __m512i gy =
            _mm512_add_epi32(_mm512_add_epi32(d_left, d_right), _mm512_add_epi32(d_mid, d_mid));
        _mm512_storeu_si512(out + x, from_squares_steps(gx, gy, half));
    }
    const __m512i too_large = _mm512_set1_epi32(static_cast<int>(~kMaxVectorSample));
    if (_mm512_test_epi32_mask(any, too_large) != 0) {
        columns_scalar(above, current, below, 1, cols - 2, maxval, out);  // redo it exactly
    }
}

}  // namespace

EDGE_AVX512BW void edge_row_avx512bw(const gray* above, const gray* current,
                                     const gray* below, int cols, gray maxval,
                                     gray* out) {
    // Narrower rows than one step take edge_row_avx2.
    if (cols < kLanes + 2) {
        edge_row_avx2(above, current, below, cols, maxval, out);
        return;
    }
    if (maxval > kFloatMaxval) {
        wide_row(above, current, below, cols, maxval, out);
        return;
    }
    const __m512 half = _mm512_set1_ps(static_cast<float>(maxval) * 0.5f);
    // The blocks see columns 0 and 1 of the three rows but or only columns
    // from 2 on.
    const gray first = above[0] | above[1] | current[0] | current[1] | below[0] | below[1];
    __m512i any = _mm512_set1_epi32(first > kMaxNarrowSample ? -1 : 0);
    // Block x .. x + 31 reads up to column x + 32 <= cols - 1. The last block
    // ends at column cols - 2 and may overlap the one before: it writes the
    // same values again.
    for (int x = 1;; x += kLanes) {
        if (x > cols - 2 - kLanes) x = cols - 2 - kLanes + 1;
        block(above, current, below, x, half, any, out);
        if (x + kLanes > cols - 2) break;
    }
    const __m512i outside = _mm512_set1_epi16(static_cast<short>(~kMaxNarrowSample));
    if (_mm512_test_epi16_mask(any, outside) != 0) {
        edge_row_avx2(above, current, below, cols, maxval, out);  // redo it exactly
    }
}

}  // namespace edge_simd

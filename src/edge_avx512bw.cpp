// edge_row for AVX-512BW, for images whose maxval is at most 255 (the
// common 8-bit image), 32 columns per step. The lanes compute
// edge_simd::from_square_float, as edge_row_avx2 does for such images; see
// edge_simd.h for the form, its range and its proof. Other rows (a larger
// maxval, fewer than 34 columns) go to edge_row_avx2: for them 512-bit
// vectors gain nothing, as the double square roots bound the speed, and
// edge_row_avx2 is a little faster (1,174 against 1,103 Mpx/s for 16-bit
// rows of 16000 samples, bench/README.md).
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

#define EDGE_AVX512BW VORLIM_TARGET(EDGE_AVX512BW_FEATURES)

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

}  // namespace

EDGE_AVX512BW void edge_row_avx512bw(const gray* above, const gray* current,
                                     const gray* below, int cols, gray maxval,
                                     gray* out) {
    // Narrower rows than one step, and the wider samples, take the 32-bit lanes.
    if (maxval > kFloatMaxval || cols < kLanes + 2) {
        edge_row_avx2(above, current, below, cols, maxval, out);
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

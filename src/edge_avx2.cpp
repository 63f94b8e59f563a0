// edge_row for AVX2, 8 columns per step, in 32-bit lanes: maxval up to 255
// in single precision, larger ones in double (see edge_simd.h for the forms,
// their ranges and proofs). The neighbours are loaded unaligned.
#include "edge_simd.h"
#include "x86_intrinsics.h"

#define EDGE_AVX2 CPU_TARGET(EDGE_AVX2_FEATURES)

namespace edge_simd {
namespace {

constexpr int kLanes = 8;

EDGE_AVX2 inline __m256i load(const gray* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

EDGE_AVX2 inline __m256i from_squares_float(__m256i gx, __m256i gy,
                                            __m256 half_maxval) {
    const __m256 x = _mm256_cvtepi32_ps(gx);
    const __m256 y = _mm256_cvtepi32_ps(gy);
    const __m256 q = _mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y));
    const __m256 s =
        _mm256_mul_ps(_mm256_sqrt_ps(q), _mm256_set1_ps(kHalfInverseScaleFloat));
    return _mm256_cvttps_epi32(_mm256_min_ps(s, half_maxval));
}

EDGE_AVX2 inline __m128i from_squares_double(__m128i gx, __m128i gy,
                                             __m256d half_maxval) {
    const __m256d x = _mm256_cvtepi32_pd(gx);
    const __m256d y = _mm256_cvtepi32_pd(gy);
    const __m256d q = _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
    const __m256d s =
        _mm256_mul_pd(_mm256_sqrt_pd(q), _mm256_set1_pd(kHalfInverseScaleDouble));
    return _mm256_cvttpd_epi32(_mm256_min_pd(s, half_maxval));
}

}  // namespace

EDGE_AVX2 void edge_row_avx2(const gray* above, const gray* current,
                             const gray* below, int cols, gray maxval, gray* out) {
    const bool single = maxval <= kFloatMaxval;
    const __m256 half_float = _mm256_set1_ps(static_cast<float>(maxval) * 0.5f);
    const __m256d half_double = _mm256_set1_pd(static_cast<double>(maxval) * 0.5);
    __m256i any = _mm256_setzero_si256();  // every sample read, or-ed
    // Block c .. c + 7 reads columns c - 1 .. c + 8 <= cols - 1.
    auto block = [&](int c) EDGE_AVX2 {
        const __m256i a0 = load(above + c - 1), a1 = load(above + c),
                      a2 = load(above + c + 1);
        const __m256i m0 = load(current + c - 1), m2 = load(current + c + 1);
        const __m256i b0 = load(below + c - 1), b1 = load(below + c),
                      b2 = load(below + c + 1);
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(a0, a2),
                                                   _mm256_or_si256(b0, b2)));
        any = _mm256_or_si256(any, _mm256_or_si256(m0, m2));

        const __m256i gx = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_sub_epi32(a2, a0), _mm256_sub_epi32(b2, b0)),
            _mm256_slli_epi32(_mm256_sub_epi32(m2, m0), 1));
        const __m256i bottom =
            _mm256_add_epi32(_mm256_add_epi32(b0, b2), _mm256_slli_epi32(b1, 1));
        const __m256i top =
            _mm256_add_epi32(_mm256_add_epi32(a0, a2), _mm256_slli_epi32(a1, 1));
        const __m256i gy = _mm256_sub_epi32(bottom, top);

        __m256i result;
        if (single) {
            result = from_squares_float(gx, gy, half_float);
        } else {
            const __m128i low = from_squares_double(_mm256_castsi256_si128(gx),
                                                    _mm256_castsi256_si128(gy),
                                                    half_double);
            const __m128i high = from_squares_double(_mm256_extracti128_si256(gx, 1),
                                                     _mm256_extracti128_si256(gy, 1),
                                                     half_double);
            result = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), result);
    };
    // Whole blocks, then one that ends at column cols - 2 and may overlap
    // the one before: it writes the same values again. A row narrower than
    // a block is left to the scalar code.
    const int last = cols - 1 - kLanes;
    int c = 1;
    if (last >= 1) {
        for (; c < last; c += kLanes) block(c);
        block(last);
        c = cols - 1;
    }
    const __m256i too_large = _mm256_set1_epi32(static_cast<int>(~kMaxVectorSample));
    if (!_mm256_testz_si256(any, too_large)) c = 1;  // redo it all exactly
    columns_scalar(above, current, below, c, cols - 2, maxval, out);
}

}  // namespace edge_simd

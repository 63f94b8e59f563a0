// Widening raw samples to rows of gray and narrowing them back: the loops
// that every raw row goes through twice.
//
// The plain loops are compiled for AVX-512, AVX2 and the baseline
// (VORLIM_ROW_LOOP). Where AVX-512 is present, explicit versions run
// instead: GCC 12 widens bytes to 32 bits in two steps with a lane extract
// between them, and these use one zero-extending load or one truncating
// narrow per 16 samples, which made each loop about twice as fast.
#include <cstring>

#include "internal.h"

#if VORLIM_TARGET_CLONES
// GCC 12 reports its own AVX-512 narrowing intrinsics as using an
// uninitialized value (bug 105593, fixed in GCC 13); the warning is false.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#define VORLIM_AVX512 __attribute__((target("avx512f,avx2")))
#endif

namespace vorlim {
namespace {

VORLIM_ROW_LOOP void widen_bytes_loop(const unsigned char* in, gray* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
}

VORLIM_ROW_LOOP void widen_pairs_loop(const unsigned char* in, gray* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t pair;
        std::memcpy(&pair, in + 2 * i, 2);
        out[i] = from_big_endian(pair);
    }
}

VORLIM_ROW_LOOP gray narrow_to_bytes_loop(const gray* in, unsigned char* out,
                                          std::size_t n) {
    gray all = 0;
    for (std::size_t i = 0; i < n; ++i) {
        all |= in[i];
        out[i] = static_cast<unsigned char>(in[i]);
    }
    return all;
}

VORLIM_ROW_LOOP gray narrow_to_pairs_loop(const gray* in, unsigned char* out,
                                          std::size_t n) {
    gray all = 0;
    for (std::size_t i = 0; i < n; ++i) {
        all |= in[i];
        const std::uint16_t pair = from_big_endian(static_cast<std::uint16_t>(in[i]));
        std::memcpy(out + 2 * i, &pair, 2);
    }
    return all;
}

#if VORLIM_TARGET_CLONES
bool have_avx512() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2");
    }();
    return have;
}

constexpr std::size_t kStep = 16;  // samples per vector of 32-bit lanes

// The or of the lanes. (GCC 12's _mm512_reduce_or_epi32 warns of itself.)
VORLIM_AVX512 inline gray or_lanes(__m512i v) {
    __m256i x = _mm256_or_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    __m128i y = _mm_or_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    y = _mm_or_si128(y, _mm_unpackhi_epi64(y, y));
    y = _mm_or_si128(y, _mm_srli_epi64(y, 32));
    return static_cast<gray>(_mm_cvtsi128_si32(y));
}

// Swaps the two bytes of every 16-bit lane: raw PGM is most significant first.
VORLIM_AVX512 inline __m256i swap_pairs(__m256i v) {
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12,
                                           15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10,
                                           13, 12, 15, 14);
    return _mm256_shuffle_epi8(v, order);
}

VORLIM_AVX512 std::size_t widen_bytes_avx512(const unsigned char* in, gray* out,
                                             std::size_t n) {
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm512_storeu_si512(out + i, _mm512_cvtepu8_epi32(bytes));
    }
    return i;
}

VORLIM_AVX512 std::size_t widen_pairs_avx512(const unsigned char* in, gray* out,
                                             std::size_t n) {
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m256i pairs =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
        _mm512_storeu_si512(out + i, _mm512_cvtepu16_epi32(swap_pairs(pairs)));
    }
    return i;
}

// The next two return how many samples they did and or those into all.
VORLIM_AVX512 std::size_t narrow_to_bytes_avx512(const gray* in, unsigned char* out,
                                                 std::size_t n, gray& all) {
    __m512i any = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m512i v = _mm512_loadu_si512(in + i);
        any = _mm512_or_si512(any, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(v));
    }
    all |= or_lanes(any);
    return i;
}

VORLIM_AVX512 std::size_t narrow_to_pairs_avx512(const gray* in, unsigned char* out,
                                                 std::size_t n, gray& all) {
    __m512i any = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m512i v = _mm512_loadu_si512(in + i);
        any = _mm512_or_si512(any, v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                            swap_pairs(_mm512_cvtepi32_epi16(v)));
    }
    all |= or_lanes(any);
    return i;
}
#pragma GCC diagnostic pop
#endif

}  // namespace

void widen_bytes(const unsigned char* in, gray* out, std::size_t n) {
    std::size_t done = 0;
#if VORLIM_TARGET_CLONES
    if (have_avx512()) done = widen_bytes_avx512(in, out, n);
#endif
    widen_bytes_loop(in + done, out + done, n - done);
}

void widen_pairs(const unsigned char* in, gray* out, std::size_t n) {
    std::size_t done = 0;
#if VORLIM_TARGET_CLONES
    if (have_avx512()) done = widen_pairs_avx512(in, out, n);
#endif
    widen_pairs_loop(in + 2 * done, out + done, n - done);
}

gray narrow_to_bytes(const gray* in, unsigned char* out, std::size_t n) {
    gray all = 0;
    std::size_t done = 0;
#if VORLIM_TARGET_CLONES
    if (have_avx512()) done = narrow_to_bytes_avx512(in, out, n, all);
#endif
    return all | narrow_to_bytes_loop(in + done, out + done, n - done);
}

gray narrow_to_pairs(const gray* in, unsigned char* out, std::size_t n) {
    gray all = 0;
    std::size_t done = 0;
#if VORLIM_TARGET_CLONES
    if (have_avx512()) done = narrow_to_pairs_avx512(in, out, n, all);
#endif
    return all | narrow_to_pairs_loop(in + done, out + 2 * done, n - done);
}

}  // namespace vorlim

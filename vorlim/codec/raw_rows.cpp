// Widening raw samples to rows of gray and narrowing them back: the loops
// that every raw row goes through twice, and the or of a row that the
// writer checks against maxval.
//
// The plain loops are the baseline's, chosen through the processor's
// feature table where nothing better runs; a baseline x86-64 build has SSE2
// only, where narrowing 32-bit samples to bytes takes several shuffles per
// vector. With AVX2 and with AVX-512, explicit versions run: GCC 12 widens
// bytes to 32 bits in two steps with a lane extract between them, and these
// use one zero-extending load per vector, and narrow by byte shuffles within
// lanes (AVX2) or one truncating narrow per 16 samples (AVX-512). With
// AVX-512 that made each loop about twice as fast; with AVX2 on a Zen 3,
// reading 8-bit rows took 0.72 to 0.78 of its time, writing 16-bit rows
// 0.71 to 0.85, and writing 8-bit rows, bound by the level-2 cache, 0.98.
#include <cstring>

#include "byte_order.h"
#include "raw_rows.h"

#if CPU_X86
#include "x86_intrinsics.h"
#define VORLIM_ROWS_AVX2_FEATURES "avx2"
#define VORLIM_ROWS_AVX2 CPU_TARGET(VORLIM_ROWS_AVX2_FEATURES)
#define VORLIM_ROWS_AVX512_FEATURES "avx512f,avx2"
#define VORLIM_ROWS_AVX512 CPU_TARGET(VORLIM_ROWS_AVX512_FEATURES)
#define VORLIM_ROWS_AVX512VBMI_FEATURES VORLIM_ROWS_AVX512_FEATURES ",avx512bw,avx512vbmi"
#define VORLIM_ROWS_AVX512VBMI CPU_TARGET(VORLIM_ROWS_AVX512VBMI_FEATURES)
#endif

namespace vorlim {
namespace {

// The plain loops. Always inlined, so that each copy below is vectorized
// for the target that copy is compiled for.
#define VORLIM_INLINE inline __attribute__((always_inline))

VORLIM_INLINE void widen_bytes_loop(const unsigned char* in, gray* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
}

VORLIM_INLINE void widen_pairs_loop(const unsigned char* in, gray* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t pair;
        std::memcpy(&pair, in + 2 * i, 2);
        out[i] = from_big_endian(pair);
    }
}

VORLIM_INLINE gray narrow_to_bytes_loop(const gray* in, unsigned char* out, std::size_t n) {
    gray all = 0;
    for (std::size_t i = 0; i < n; ++i) {
        all |= in[i];
        out[i] = static_cast<unsigned char>(in[i]);
    }
    return all;
}

VORLIM_INLINE gray narrow_to_pairs_loop(const gray* in, unsigned char* out, std::size_t n) {
    gray all = 0;
    for (std::size_t i = 0; i < n; ++i) {
        all |= in[i];
        const std::uint16_t pair = from_big_endian(static_cast<std::uint16_t>(in[i]));
        std::memcpy(out + 2 * i, &pair, 2);
    }
    return all;
}

VORLIM_INLINE gray or_samples_loop(const gray* row, std::size_t n) {
    gray all = 0;
    for (std::size_t i = 0; i < n; ++i) all |= row[i];
    return all;
}

// The plain loops as the baseline's functions.
namespace baseline {
void widen_bytes(const unsigned char* in, gray* out, std::size_t n) {
    widen_bytes_loop(in, out, n);
}
void widen_pairs(const unsigned char* in, gray* out, std::size_t n) {
    widen_pairs_loop(in, out, n);
}
gray narrow_to_bytes(const gray* in, unsigned char* out, std::size_t n) {
    return narrow_to_bytes_loop(in, out, n);
}
gray narrow_to_pairs(const gray* in, unsigned char* out, std::size_t n) {
    return narrow_to_pairs_loop(in, out, n);
}
gray or_samples(const gray* row, std::size_t n) { return or_samples_loop(row, n); }
}  // namespace baseline

#if CPU_X86
// Where GCC 12 narrows with a mask per vector and three lane-crossing
// permutes per 32 samples, these take one byte shuffle within lanes per 8
// samples and one permute per 16 or 32. Each takes whole steps, then the
// rest in the plain loop.
namespace avx2 {

VORLIM_ROWS_AVX2 inline __m256i load(const gray* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VORLIM_ROWS_AVX2 inline void store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// The or of the lanes.
VORLIM_ROWS_AVX2 inline gray or_lanes(__m256i v) {
    __m128i y = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    y = _mm_or_si128(y, _mm_unpackhi_epi64(y, y));
    y = _mm_or_si128(y, _mm_srli_epi64(y, 32));
    return static_cast<gray>(_mm_cvtsi128_si32(y));
}

VORLIM_ROWS_AVX2 void widen_bytes(const unsigned char* in, gray* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (std::size_t k = 0; k < 32; k += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i + k));
            store(out + i + k, _mm256_cvtepu8_epi32(bytes));
        }
    }
    widen_bytes_loop(in + i, out + i, n - i);
}

VORLIM_ROWS_AVX2 void widen_pairs(const unsigned char* in, gray* out, std::size_t n) {
    // Each 32-bit lane holds a pair as loaded, first byte lowest; this
    // swaps the two and clears the rest.
    const __m256i order = _mm256_setr_epi8(1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1,
                                           -1, 1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12,
                                           -1, -1);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        for (std::size_t k = 0; k < 16; k += 8) {
            const __m128i pairs =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * (i + k)));
            store(out + i + k, _mm256_shuffle_epi8(_mm256_cvtepu16_epi32(pairs), order));
        }
    }
    widen_pairs_loop(in + 2 * i, out + i, n - i);
}

// 32 samples per step: the low bytes of the four samples in each 128-bit
// lane of vector j moved to dword j of that lane, the four vectors or-ed,
// and the dwords put in order.
VORLIM_ROWS_AVX2 gray narrow_to_bytes(const gray* in, unsigned char* out, std::size_t n) {
    // kLowBytesTo[j]: byte 4 s of each 128-bit lane (s = 0 .. 3) to byte 4 j + s.
    alignas(32) static const signed char kLowBytesTo[4][32] = {
        {0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
         0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1,
         -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1,
         -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1},
        {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12}};
    const auto* to = reinterpret_cast<const __m256i*>(kLowBytesTo);
    const __m256i to0 = _mm256_loadu_si256(to), to1 = _mm256_loadu_si256(to + 1);
    const __m256i to2 = _mm256_loadu_si256(to + 2), to3 = _mm256_loadu_si256(to + 3);
    const __m256i lanes_in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i any = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = load(in + i), b = load(in + i + 8);
        const __m256i c = load(in + i + 16), d = load(in + i + 24);
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)));
        const __m256i bytes = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(a, to0), _mm256_shuffle_epi8(b, to1)),
            _mm256_or_si256(_mm256_shuffle_epi8(c, to2), _mm256_shuffle_epi8(d, to3)));
        store(out + i, _mm256_permutevar8x32_epi32(bytes, lanes_in_order));
    }
    return or_lanes(any) | narrow_to_bytes_loop(in + i, out + i, n - i);
}

// 16 samples per step: the low two bytes of each 32-bit lane, swapped, to
// the low half of each 128-bit lane for the first vector and the high half
// for the second, the two or-ed, and the halves put in order.
VORLIM_ROWS_AVX2 gray narrow_to_pairs(const gray* in, unsigned char* out, std::size_t n) {
    const __m256i to_low = _mm256_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, -1, -1, -1, -1, -1, -1,
                                            -1, -1, 1, 0, 5, 4, 9, 8, 13, 12, -1, -1, -1, -1,
                                            -1, -1, -1, -1);
    const __m256i to_high = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 5, 4, 9, 8,
                                             13, 12, -1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 5, 4,
                                             9, 8, 13, 12);
    __m256i any = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = load(in + i), b = load(in + i + 8);
        any = _mm256_or_si256(any, _mm256_or_si256(a, b));
        const __m256i pairs =
            _mm256_or_si256(_mm256_shuffle_epi8(a, to_low), _mm256_shuffle_epi8(b, to_high));
        store(out + 2 * i, _mm256_permute4x64_epi64(pairs, 0xd8));
    }
    return or_lanes(any) | narrow_to_pairs_loop(in + i, out + 2 * i, n - i);
}

VORLIM_ROWS_AVX2 gray or_samples(const gray* row, std::size_t n) { return or_samples_loop(row, n); }

}  // namespace avx2

namespace avx512 {

constexpr std::size_t kStep = 16;  // samples per vector of 32-bit lanes

// The or of the lanes. (GCC 12's _mm512_reduce_or_epi32 warns of itself.)
VORLIM_ROWS_AVX512 inline gray or_lanes(__m512i v) {
    return avx2::or_lanes(
        _mm256_or_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1)));
}

// Swaps the two bytes of every 16-bit lane: raw PGM is most significant first.
VORLIM_ROWS_AVX512 inline __m256i swap_pairs(__m256i v) {
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12,
                                           15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10,
                                           13, 12, 15, 14);
    return _mm256_shuffle_epi8(v, order);
}

// Each takes whole vectors, then the rest (under 16 samples) in the loop.
VORLIM_ROWS_AVX512 void widen_bytes(const unsigned char* in, gray* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm512_storeu_si512(out + i, _mm512_cvtepu8_epi32(bytes));
    }
    widen_bytes_loop(in + i, out + i, n - i);
}

VORLIM_ROWS_AVX512 void widen_pairs(const unsigned char* in, gray* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m256i pairs =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
        _mm512_storeu_si512(out + i, _mm512_cvtepu16_epi32(swap_pairs(pairs)));
    }
    widen_pairs_loop(in + 2 * i, out + i, n - i);
}

VORLIM_ROWS_AVX512 gray narrow_to_bytes(const gray* in, unsigned char* out,
                                        std::size_t n) {
    __m512i any = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m512i v = _mm512_loadu_si512(in + i);
        any = _mm512_or_si512(any, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(v));
    }
    return or_lanes(any) | narrow_to_bytes_loop(in + i, out + i, n - i);
}

VORLIM_ROWS_AVX512 gray narrow_to_pairs(const gray* in, unsigned char* out,
                                        std::size_t n) {
    __m512i any = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m512i v = _mm512_loadu_si512(in + i);
        any = _mm512_or_si512(any, v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                            swap_pairs(_mm512_cvtepi32_epi16(v)));
    }
    return or_lanes(any) | narrow_to_pairs_loop(in + i, out + 2 * i, n - i);
}

VORLIM_ROWS_AVX512 gray or_samples(const gray* row, std::size_t n) {
    return or_samples_loop(row, n);
}

}  // namespace avx512

// With VBMI, narrowing to bytes takes one byte permute of two vectors for
// 32 samples, where the truncating narrow takes two operations on the same
// port for 16. The rest is as with AVX-512.
namespace avx512vbmi {

using avx512::narrow_to_pairs;
using avx512::or_samples;
using avx512::widen_bytes;
using avx512::widen_pairs;

VORLIM_ROWS_AVX512VBMI gray narrow_to_bytes(const gray* in, unsigned char* out,
                                            std::size_t n) {
    // Byte 4 i of the 128 bytes of two vectors, for i = 0 .. 31: the low
    // byte of each of their 32 samples (the upper 32 bytes are not used).
    alignas(64) static const unsigned char kLowBytes[64] = {
        0,  4,  8,  12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60,
        64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124};
    const __m512i low_bytes = _mm512_load_si512(kLowBytes);
    __m512i any = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i a = _mm512_loadu_si512(in + i), b = _mm512_loadu_si512(in + i + 16);
        const __m512i c = _mm512_loadu_si512(in + i + 32), d = _mm512_loadu_si512(in + i + 48);
        any = _mm512_or_si512(_mm512_ternarylogic_epi32(any, a, b, 0xfe),
                              _mm512_or_si512(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm512_castsi512_si256(_mm512_permutex2var_epi8(a, low_bytes, b)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32),
                            _mm512_castsi512_si256(_mm512_permutex2var_epi8(c, low_bytes, d)));
    }
    return avx512::or_lanes(any) | avx512::narrow_to_bytes(in + i, out + i, n - i);
}

}  // namespace avx512vbmi
#endif

#define VORLIM_ROW_LOOPS_ENTRY(ns, features)                                          \
    {#ns, cpu::features_named(features), ns::widen_bytes, ns::widen_pairs,            \
     ns::narrow_to_bytes, ns::narrow_to_pairs, ns::or_samples}

// Every implementation, fastest first.
constexpr RowLoops kRowLoops[] = {
#if CPU_X86
    VORLIM_ROW_LOOPS_ENTRY(avx512vbmi, VORLIM_ROWS_AVX512VBMI_FEATURES),
    VORLIM_ROW_LOOPS_ENTRY(avx512, VORLIM_ROWS_AVX512_FEATURES),
    VORLIM_ROW_LOOPS_ENTRY(avx2, VORLIM_ROWS_AVX2_FEATURES),
#endif
    VORLIM_ROW_LOOPS_ENTRY(baseline, ""),
};

}  // namespace

cpu::Dispatch<RowLoops> g_row_loops(kRowLoops);

void widen_bytes(const unsigned char* in, gray* out, std::size_t n) {
    g_row_loops.chosen().widen_bytes(in, out, n);
}

void widen_pairs(const unsigned char* in, gray* out, std::size_t n) {
    g_row_loops.chosen().widen_pairs(in, out, n);
}

gray narrow_to_bytes(const gray* in, unsigned char* out, std::size_t n) {
    return g_row_loops.chosen().narrow_to_bytes(in, out, n);
}

gray narrow_to_pairs(const gray* in, unsigned char* out, std::size_t n) {
    return g_row_loops.chosen().narrow_to_pairs(in, out, n);
}

gray or_samples(const gray* row, std::size_t n) { return g_row_loops.chosen().or_samples(row, n); }

}  // namespace vorlim

// Widening raw samples to rows of gray and narrowing them back: the loops
// that every raw row goes through twice, and the or of a row that the
// writer checks against maxval.
//
// The plain loops are compiled once per target (AVX2 and the baseline) and
// chosen once through the processor's feature table; a baseline x86-64
// build has SSE2 only, where narrowing 32-bit samples to bytes takes several
// shuffles per vector. Where AVX-512 is present, explicit versions run
// instead: GCC 12 widens bytes to 32 bits in two steps with a lane extract
// between them, and these use one zero-extending load or one truncating
// narrow per 16 samples, which made each loop about twice as fast.
#include <cstring>

#include "byte_order.h"
#include "raw_rows.h"

#if CPU_X86
#include "x86_intrinsics.h"
#define VORLIM_ROWS_AVX2_FEATURES "avx2"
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

// The plain loops compiled with attributes attr (which cannot take
// parentheses), as the functions of namespace ns.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VORLIM_PLAIN_ROW_LOOPS(ns, attr)                                               \
    namespace ns {                                                                     \
    attr void widen_bytes(const unsigned char* in, gray* out, std::size_t n) {         \
        widen_bytes_loop(in, out, n);                                                  \
    }                                                                                  \
    attr void widen_pairs(const unsigned char* in, gray* out, std::size_t n) {         \
        widen_pairs_loop(in, out, n);                                                  \
    }                                                                                  \
    attr gray narrow_to_bytes(const gray* in, unsigned char* out, std::size_t n) {     \
        return narrow_to_bytes_loop(in, out, n);                                       \
    }                                                                                  \
    attr gray narrow_to_pairs(const gray* in, unsigned char* out, std::size_t n) {     \
        return narrow_to_pairs_loop(in, out, n);                                       \
    }                                                                                  \
    attr gray or_samples(const gray* row, std::size_t n) { return or_samples_loop(row, n); } \
    }
// NOLINTEND(bugprone-macro-parentheses)

VORLIM_PLAIN_ROW_LOOPS(baseline, )

#if CPU_X86
VORLIM_PLAIN_ROW_LOOPS(avx2, CPU_TARGET(VORLIM_ROWS_AVX2_FEATURES))

namespace avx512 {

constexpr std::size_t kStep = 16;  // samples per vector of 32-bit lanes

// The or of the lanes. (GCC 12's _mm512_reduce_or_epi32 warns of itself.)
VORLIM_ROWS_AVX512 inline gray or_lanes(__m512i v) {
    __m256i x = _mm256_or_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    __m128i y = _mm_or_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    y = _mm_or_si128(y, _mm_unpackhi_epi64(y, y));
    y = _mm_or_si128(y, _mm_srli_epi64(y, 32));
    return static_cast<gray>(_mm_cvtsi128_si32(y));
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

// Plain rows as text, 32 samples at a time with AVX-512: the digits of
// every sample at once in 16-bit lanes, laid out in a slot of 4 or 8 bytes
// a sample by word or byte permutes (VBMI), then the leading zeros of each
// slot squeezed out (vpcompressb, VBMI2).
#include "plain_text.h"

#if CPU_X86
#include <cstdint>

#include "x86_intrinsics.h"

namespace vorlim {
namespace {

#define VORLIM_PLAIN_TEXT_AVX512 CPU_TARGET(VORLIM_PLAIN_TEXT_AVX512_FEATURES)

// The 32 samples at row as 16-bit lanes.
VORLIM_PLAIN_TEXT_AVX512 inline __m512i load_words(const gray* row) {
    const __m512i low_words = _mm512_set_epi16(
        62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32,
        30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    return _mm512_permutex2var_epi16(_mm512_loadu_si512(row), low_words,
                                     _mm512_loadu_si512(row + 16));
}

// x / 100 for x < 10^4 and x / 10 for x < 100, by multiplying by rounded
// up reciprocals (checked for every 16-bit sample by the tests).
VORLIM_PLAIN_TEXT_AVX512 inline __m512i hundredths(__m512i x) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(5243)), 3);
}
VORLIM_PLAIN_TEXT_AVX512 inline __m512i tenths(__m512i x) {
    return _mm512_mulhi_epu16(x, _mm512_set1_epi16(6554));
}
VORLIM_PLAIN_TEXT_AVX512 inline __m512i minus_times(__m512i x, __m512i q, short k) {
    return _mm512_sub_epi16(x, _mm512_mullo_epi16(q, _mm512_set1_epi16(k)));
}

// Two digits as ASCII in the bytes of each 16-bit lane, first then second.
VORLIM_PLAIN_TEXT_AVX512 inline __m512i digit_pairs(__m512i first, __m512i second) {
    return _mm512_add_epi8(_mm512_or_si512(first, _mm512_slli_epi16(second, 8)),
                           _mm512_set1_epi8('0'));
}

// A digit as ASCII and a space after it, in each 16-bit lane.
VORLIM_PLAIN_TEXT_AVX512 inline __m512i digit_and_space(__m512i digit) {
    return _mm512_or_si512(_mm512_add_epi16(digit, _mm512_set1_epi16('0')),
                           _mm512_set1_epi16(' ' << 8));
}

// Stores the text of the slots at p: each slot (a bit field of `ones`'
// width in the masks, its lowest bit set in ones) from its first digit
// that is not 0, or its last digit (last_digits), through its space; bytes
// outside `bytes` are not text. Returns the bytes stored.
VORLIM_PLAIN_TEXT_AVX512 inline std::size_t store_text(unsigned char* p, __m512i slots,
                                                       std::uint64_t ones,
                                                       std::uint64_t last_digits,
                                                       std::uint64_t bytes) {
    const std::uint64_t set =
        _mm512_cmpneq_epi8_mask(slots, _mm512_set1_epi8('0')) | last_digits;
    // In each field the bits from the lowest set one up: the complement of
    // its trailing zeros, found by subtracting 1 from every field at once
    // (no field is 0, so none borrows from the next).
    const std::uint64_t keep = bytes & ~(~set & (set - ones));
    _mm512_storeu_si512(p, _mm512_maskz_compress_epi8(keep, slots));
    return static_cast<std::size_t>(__builtin_popcountll(keep));
}

// Samples below 1000, in 4-byte slots: v = 100 a + 10 b + c, slot "abc ".
VORLIM_PLAIN_TEXT_AVX512 std::size_t format_short(const gray* row, std::size_t n,
                                                  unsigned char* out) {
    // The words of lanes i of the pairs (a b) and (c ' '), one after the
    // other, for the first and the second 16 samples.
    const __m512i first_half = _mm512_set_epi16(
        47, 15, 46, 14, 45, 13, 44, 12, 43, 11, 42, 10, 41, 9, 40, 8,
        39, 7, 38, 6, 37, 5, 36, 4, 35, 3, 34, 2, 33, 1, 32, 0);
    const __m512i halves[2] = {first_half,
                               _mm512_add_epi16(first_half, _mm512_set1_epi16(16))};
    unsigned char* p = out;
    for (std::size_t i = 0; i + 32 <= n; i += 32) {
        const __m512i v = load_words(row + i);
        const __m512i a = hundredths(v);
        const __m512i bc = minus_times(v, a, 100);
        const __m512i b = tenths(bc);
        const __m512i pair0 = digit_pairs(a, b);
        const __m512i pair1 = digit_and_space(minus_times(bc, b, 10));
        for (const __m512i& half : halves) {
            p += store_text(p, _mm512_permutex2var_epi16(pair0, half, pair1),
                            0x1111111111111111ULL, 0x4444444444444444ULL, ~0ULL);
        }
    }
    return static_cast<std::size_t>(p - out);
}

// Samples below 65536, in 8-byte slots: v = 10000 q + 100 a + b, with
// q = (v / 16) / 625 (v / 10000 has no 16-bit reciprocal that is exact for
// every v), a and b as two digits each; slot "q a1 a0 b1 b0 ' '" and two
// bytes that are not text.
VORLIM_PLAIN_TEXT_AVX512 std::size_t format_five(const gray* row, std::size_t n,
                                                 unsigned char* out) {
    // Bytes j of the slot of sample i (of 8): the first four from the
    // pairs (q a1) and (a0 b1) of word lanes i, at 2i in the first table
    // and 64 + 2i in the second; the last two from the pair (b0 ' ').
    // Slots of the later groups of 8 samples add 16 to each index.
    alignas(64) static constexpr unsigned char kFirstFour[64] = {
        0,  1,  64, 65, 0, 0, 0, 0, 2,  3,  66, 67, 0, 0, 0, 0,
        4,  5,  68, 69, 0, 0, 0, 0, 6,  7,  70, 71, 0, 0, 0, 0,
        8,  9,  72, 73, 0, 0, 0, 0, 10, 11, 74, 75, 0, 0, 0, 0,
        12, 13, 76, 77, 0, 0, 0, 0, 14, 15, 78, 79, 0, 0, 0, 0};
    alignas(64) static constexpr unsigned char kLastTwo[64] = {
        0, 0, 0, 0, 0,  1,  0, 0, 0, 0, 0, 0, 2,  3,  0, 0,
        0, 0, 0, 0, 4,  5,  0, 0, 0, 0, 0, 0, 6,  7,  0, 0,
        0, 0, 0, 0, 8,  9,  0, 0, 0, 0, 0, 0, 10, 11, 0, 0,
        0, 0, 0, 0, 12, 13, 0, 0, 0, 0, 0, 0, 14, 15, 0, 0};
    constexpr __mmask64 kLastTwoBytes = 0x3030303030303030ULL;
    const __m512i first_four = _mm512_load_si512(kFirstFour);
    const __m512i last_two = _mm512_load_si512(kLastTwo);
    unsigned char* p = out;
    for (std::size_t i = 0; i + 32 <= n; i += 32) {
        const __m512i v = load_words(row + i);
        const __m512i q = _mm512_srli_epi16(
            _mm512_mulhi_epu16(_mm512_srli_epi16(v, 4), _mm512_set1_epi16(839)), 3);
        const __m512i r = minus_times(v, q, 10000);
        const __m512i a = hundredths(r);
        const __m512i b = minus_times(r, a, 100);
        const __m512i a1 = tenths(a), b1 = tenths(b);
        const __m512i pair0 = digit_pairs(q, a1);
        const __m512i pair1 = digit_pairs(minus_times(a, a1, 10), b1);
        const __m512i pair2 = digit_and_space(minus_times(b, b1, 10));
        for (char group = 0; group < 4; ++group) {
            const __m512i shift = _mm512_set1_epi8(static_cast<char>(16 * group));
            __m512i slots = _mm512_permutex2var_epi8(
                pair0, _mm512_add_epi8(first_four, shift), pair1);
            slots = _mm512_mask_permutexvar_epi8(slots, kLastTwoBytes,
                                                 _mm512_add_epi8(last_two, shift), pair2);
            p += store_text(p, slots, 0x0101010101010101ULL, 0x1010101010101010ULL,
                            0x3f3f3f3f3f3f3f3fULL);
        }
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t format_avx512(const gray* row, std::size_t n, gray maxval, unsigned char* out) {
    if (maxval > 65535) return format_portably(row, n, maxval, out);
    const std::size_t length =
        maxval < 1000 ? format_short(row, n, out) : format_five(row, n, out);
    const std::size_t done = n - n % 32;
    return length + format_portably(row + done, n - done, maxval, out + length);
}

}  // namespace vorlim
#endif

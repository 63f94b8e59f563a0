// Plain rows as text, 8 samples at a time with AVX2: the digits of every
// sample at once, in a slot of 4 bytes (below 1000) or 8 bytes (below
// 65536) each, and the leading zeros of each 4 or 2 slots squeezed out by
// one byte shuffle from a table, indexed by the samples' numbers of
// digits.
#include "plain_text.h"

#if CPU_X86
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "x86_intrinsics.h"

namespace vorlim {
namespace {

#define VORLIM_PLAIN_TEXT_AVX2 CPU_TARGET(VORLIM_PLAIN_TEXT_AVX2_FEATURES)

// For each 4 slots "abc " (a sample's three digits, leading zeros included,
// and a space): bit j of the index set where slot j's sample has at least
// 2 digits, bit 4 + j where it has 3; the byte shuffle that takes the text
// of the 4 samples, one after the other, from their slots.
struct alignas(64) SqueezingShuffles {
    unsigned char control[256][16] = {};

    constexpr SqueezingShuffles() {
        for (std::size_t index = 0; index < 256; ++index) {
            std::size_t to = 0;
            for (std::size_t slot = 0; slot < 4; ++slot) {
                const std::size_t digits = 1 + (index >> slot & 1) + (index >> (4 + slot) & 1);
                for (std::size_t byte = 3 - digits; byte < 4; ++byte) {
                    control[index][to++] = static_cast<unsigned char>(4 * slot + byte);
                }
            }
            for (; to < 16; ++to) control[index][to] = 0x80;
        }
    }
};

// Samples below 1000, 8 at a time: v = 100 a + 10 b + c (a and v / 10 by
// multiplying by rounded-up reciprocals, exact below 1000 and checked for
// every such sample by the tests), in 32-bit lanes whose upper halves stay
// 0, so the 16-bit multiplies serve. Each 128-bit lane's text is stored
// whole, 16 bytes, the next store starting where its text ends.
VORLIM_PLAIN_TEXT_AVX2 std::size_t format_short(const gray* row, std::size_t n,
                                                unsigned char* out) {
    static constexpr SqueezingShuffles kShuffles;
    const __m256i ten = _mm256_set1_epi16(10);
    unsigned char* p = out;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i a = _mm256_mulhi_epu16(v, _mm256_set1_epi16(656));
        const __m256i tenths = _mm256_mulhi_epu16(v, _mm256_set1_epi16(6554));
        const __m256i b = _mm256_sub_epi16(tenths, _mm256_mullo_epi16(a, ten));
        const __m256i c = _mm256_sub_epi16(v, _mm256_mullo_epi16(tenths, ten));
        const __m256i slots = _mm256_add_epi32(
            _mm256_or_si256(a, _mm256_or_si256(_mm256_slli_epi32(b, 8), _mm256_slli_epi32(c, 16))),
            _mm256_set1_epi32(' ' << 24 | '0' << 16 | '0' << 8 | '0'));
        const auto two = static_cast<unsigned>(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(9)))));
        const auto three = static_cast<unsigned>(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(99)))));
        const unsigned low = (two & 0xf) | (three & 0xf) << 4;
        const unsigned high = two >> 4 | (three & 0xf0);
        const __m256i shuffle = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.control[low]))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.control[high])), 1);
        const __m256i text = _mm256_shuffle_epi8(slots, shuffle);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(text));
        p += 8 + __builtin_popcount(low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(text, 1));
        p += 8 + __builtin_popcount(high);
    }
    return static_cast<std::size_t>(p - out);
}

// For each 2 slots "q a1 a0 b1 b0 ' '" of 8 bytes (a sample's five digits,
// leading zeros included, a space and 2 bytes that are not text), indexed
// by the digits of the first less 1 plus 8 times those of the second less
// 1: the byte shuffle that takes the text of the 2, one after the other,
// from their slots, and its length.
struct alignas(64) PairShuffles {
    unsigned char control[64][16] = {};
    unsigned char length[64] = {};

    constexpr PairShuffles() {
        for (std::size_t index = 0; index < 64; ++index) {
            std::size_t to = 0;
            for (std::size_t slot = 0; slot < 2; ++slot) {
                const std::size_t digits = 1 + (index >> (3 * slot) & 7);
                for (std::size_t byte = 5 - std::min<std::size_t>(digits, 5); byte < 6; ++byte) {
                    control[index][to++] = static_cast<unsigned char>(8 * slot + byte);
                }
            }
            length[index] = static_cast<unsigned char>(to);
            for (; to < 16; ++to) control[index][to] = 0x80;
        }
    }
};

// x / 100 for x < 10^4 and x / 10 for x < 100 (and below 1000) by rounded
// up reciprocals, in the 16-bit halves of 32-bit lanes.
VORLIM_PLAIN_TEXT_AVX2 inline __m256i hundredths(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(5243)), 3);
}
VORLIM_PLAIN_TEXT_AVX2 inline __m256i tenths(__m256i x) {
    return _mm256_mulhi_epu16(x, _mm256_set1_epi16(6554));
}
VORLIM_PLAIN_TEXT_AVX2 inline __m256i minus_times(__m256i x, __m256i q, short k) {
    return _mm256_sub_epi16(x, _mm256_mullo_epi16(q, _mm256_set1_epi16(k)));
}

// Samples below 65536, 8 at a time: v = 10000 q + 100 a + b, with
// q = (v / 16) / 625 (v / 10000 has no 16-bit reciprocal exact for every
// v), in 32-bit lanes whose upper halves stay 0; each sample's slot of 8
// bytes from its lane's digits (first 4) and its last digit and space,
// interleaved, so that each 128-bit lane holds 2 slots, whose text one
// byte shuffle from a table takes, indexed by their numbers of digits.
VORLIM_PLAIN_TEXT_AVX2 std::size_t format_five(const gray* row, std::size_t n,
                                               unsigned char* out) {
    static constexpr PairShuffles kShuffles;
    // Byte 0 of each 64-bit lane's index (in its low 32 bits) to bytes 0
    // and 1 of each 128-bit lane.
    const __m256i index_bytes = _mm256_setr_epi8(
        0, 8, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
        0, 8, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m256i zero = _mm256_setzero_si256();
    unsigned char* p = out;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i q = _mm256_srli_epi16(
            _mm256_mulhi_epu16(_mm256_srli_epi16(v, 4), _mm256_set1_epi16(839)), 3);
        const __m256i r = minus_times(v, q, 10000);
        const __m256i a = hundredths(r);
        const __m256i b = minus_times(r, a, 100);
        const __m256i a1 = tenths(a), b1 = tenths(b);
        const __m256i a0 = minus_times(a, a1, 10), b0 = minus_times(b, b1, 10);
        const __m256i first_four = _mm256_add_epi32(
            _mm256_or_si256(_mm256_or_si256(q, _mm256_slli_epi32(a1, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(a0, 16), _mm256_slli_epi32(b1, 24))),
            _mm256_set1_epi32(0x30303030));
        const __m256i last_two = _mm256_add_epi32(b0, _mm256_set1_epi32(' ' << 8 | '0'));
        // Slots of samples 0, 1 | 4, 5 and 2, 3 | 6, 7.
        const __m256i slots_even = _mm256_unpacklo_epi32(first_four, last_two);
        const __m256i slots_odd = _mm256_unpackhi_epi32(first_four, last_two);
        // Digits less 1 of each sample, then of each pair of samples the
        // first's plus 8 times the second's, in its 64-bit lane.
        const __m256i more = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(9)),
                             _mm256_cmpgt_epi32(v, _mm256_set1_epi32(99))),
            _mm256_add_epi32(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(999)),
                             _mm256_cmpgt_epi32(v, _mm256_set1_epi32(9999))));
        const __m256i digits = _mm256_sub_epi32(zero, more);
        const __m256i pairs = _mm256_shuffle_epi8(
            _mm256_add_epi32(digits, _mm256_srli_epi64(digits, 29)), index_bytes);
        // Bytes 0 to 3: the pairs of samples 0, 1 and 2, 3, 4, 5 and 6, 7.
        const auto indexes =
            static_cast<unsigned>(_mm_cvtsi128_si32(_mm256_castsi256_si128(pairs))) |
            static_cast<unsigned>(_mm_cvtsi128_si32(_mm256_extracti128_si256(pairs, 1))) << 16;
        const unsigned p0 = indexes & 0xff, p1 = indexes >> 8 & 0xff, p2 = indexes >> 16 & 0xff,
                       p3 = indexes >> 24;
        const __m256i even = _mm256_shuffle_epi8(
            slots_even,
            _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.control[p0]))),
                _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.control[p2])), 1));
        const __m256i odd = _mm256_shuffle_epi8(
            slots_odd,
            _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.control[p1]))),
                _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.control[p3])), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(even));
        p += kShuffles.length[p0];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(odd));
        p += kShuffles.length[p1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(even, 1));
        p += kShuffles.length[p2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(odd, 1));
        p += kShuffles.length[p3];
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t format_avx2(const gray* row, std::size_t n, gray maxval, unsigned char* out) {
    if (maxval > 65535) return format_portably(row, n, maxval, out);
    const std::size_t length =
        maxval < 1000 ? format_short(row, n, out) : format_five(row, n, out);
    const std::size_t done = n - n % 8;
    return length + format_portably(row + done, n - done, maxval, out + length);
}

}  // namespace vorlim
#endif

// Plain rows as text, 8 samples at a time with AVX2: the digits of every
// sample below 1000 at once in a 4-byte slot each, and the leading zeros
// of each 4 slots squeezed out by one byte shuffle from a table, indexed by
// which of the 4 have 2 and which 3 digits.
#include "plain_text.h"

#if CPU_X86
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

}  // namespace

std::size_t format_avx2(const gray* row, std::size_t n, gray maxval, unsigned char* out) {
    if (maxval >= 1000) return format_portably(row, n, maxval, out);
    const std::size_t length = format_short(row, n, out);
    const std::size_t done = n - n % 8;
    return length + format_portably(row + done, n - done, maxval, out + length);
}

}  // namespace vorlim
#endif

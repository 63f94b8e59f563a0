// Plain rows 64 bytes at a time: each block classified into bit masks of
// its digits and whitespace (AVX2), its samples then summed one at a time,
// or all at once from the sums of the whole block, packed into the row by
// byte shuffles from a table (AVX2, samples of up to 5 digits) or read
// back one at a time (AVX-512BW), packed into
// the row where the processor has AVX-512 VBMI2, which also takes samples
// of 5 digits (every sample of a 16-bit image) at once, and after a block
// whose samples all have 3, 4 or 5 digits, runs of 16 such samples in a
// fixed layout (plain_fixed_width.h).
#include "plain_blocks.h"

#if CPU_X86

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "plain_digits.h"
#include "plain_fixed_width.h"
#include "x86_intrinsics.h"

namespace vorlim {
namespace {

#define VORLIM_PLAIN_BLOCKS CPU_TARGET(VORLIM_PLAIN_BLOCKS_FEATURES)
#define VORLIM_COMPRESSED_SUMS CPU_TARGET(VORLIM_COMPRESSED_SUMS_FEATURES)
#define VORLIM_BLOCK_SUMS CPU_TARGET(VORLIM_BLOCK_SUMS_FEATURES)

// A block of 64 bytes as bit masks, bit i for byte i.
struct BlockMasks {
    std::uint64_t digits;
    std::uint64_t others;  // neither digits nor whitespace
    // The whitespace bytes right after a digit and before the first other
    // byte: each ends a sample that the block parser may take.
    std::uint64_t sample_ends;
};

// Bit i set where byte i of the 32 at p is a digit, and where it is
// whitespace; (x - a) <= b unsigned is a <= x <= a + b. Also the digit
// values, 0 at other bytes, and 0xff at each digit, for the shuffled sums.
VORLIM_PLAIN_BLOCKS inline void classify32(const unsigned char* p, std::uint32_t& digits,
                                           std::uint32_t& spaces, __m256i& values,
                                           __m256i& is_digit) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i c = _mm256_sub_epi8(x, _mm256_set1_epi8('\t'));
    const __m256i is_s =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(c, _mm256_set1_epi8(4)), c),
                        _mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')));
    digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_d));
    spaces = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_s));
    values = _mm256_and_si256(d, is_d);
    is_digit = is_d;
}

// The masks of a block from its digits and whitespace.
inline BlockMasks block_masks(std::uint64_t digits, std::uint64_t spaces) {
    BlockMasks block;
    block.digits = digits;
    block.others = ~(block.digits | spaces);
    const std::uint64_t before_first_other =
        (block.others & (0 - block.others)) - 1;  // all if none
    block.sample_ends = spaces & (block.digits << 1) & before_first_other;
    return block;
}

// The digit values of a block, 0 at other bytes, and 0xff at its digits,
// by 32-byte half.
struct BlockDigits {
    __m256i values[2];
    __m256i is_digit[2];
};

VORLIM_PLAIN_BLOCKS inline BlockMasks classify_block(const unsigned char* p, BlockDigits& kept) {
    std::uint32_t digits_low, spaces_low, digits_high, spaces_high;
    classify32(p, digits_low, spaces_low, kept.values[0], kept.is_digit[0]);
    classify32(p + 32, digits_high, spaces_high, kept.values[1], kept.is_digit[1]);
    return block_masks(std::uint64_t{digits_high} << 32 | digits_low,
                       std::uint64_t{spaces_high} << 32 | spaces_low);
}

// The same with 512-bit compares into masks, for the packed sums, whose
// processors have them: a third of the instructions.
VORLIM_COMPRESSED_SUMS inline BlockMasks classify_block_at_once(const unsigned char* p) {
    const __m512i x = _mm512_loadu_si512(p);
    const std::uint64_t digits =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    const std::uint64_t spaces =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('\t')), _mm512_set1_epi8(4)) |
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' '));
    return block_masks(digits, spaces);
}

// Whether every sample that ends in the block has 1 to `most` digits.
inline bool samples_at_most(const BlockMasks& block, int most) {
    // Bit i: the most + 1 bytes up to byte i are all digits.
    std::uint64_t longer = block.digits;
    for (int k = 1; k <= most; ++k) longer &= block.digits << k;
    return (block.sample_ends & longer << 1) == 0;
}

// The number of digits of every sample that ends in the block, if all
// have 3, 4 or 5; else 0.
inline int digits_of_every_sample(const BlockMasks& block) {
    const std::uint64_t last_digits = block.sample_ends >> 1;
    if (last_digits == 0) return 0;
    // runs[k] bit i: bytes i - k + 1 .. i are all digits.
    std::uint64_t runs[7] = {0, block.digits};
    for (int k = 2; k <= 6; ++k) runs[k] = runs[k - 1] & block.digits << (k - 1);
    for (int k = 5; k >= 3; --k) {
        if ((last_digits & ~runs[k]) == 0 && (last_digits & runs[k + 1]) == 0) return k;
    }
    return 0;
}

// The digit values of the 32 bytes at from, in the lanes of `lanes`, and 0
// in the others. A lane that is off is not loaded, so bytes before a block
// may be named without being touched.
VORLIM_BLOCK_SUMS inline __m256i digit_values(__mmask32 lanes, const unsigned char* from) {
    return _mm256_maskz_sub_epi8(lanes, _mm256_maskz_loadu_epi8(lanes, from),
                                 _mm256_set1_epi8('0'));
}

// 10 * d per byte, as 8 * d + 2 * d; the 16-bit shift moves no bit across
// bytes, as every byte is at most 9.
VORLIM_BLOCK_SUMS inline __m256i times_ten(__m256i d) {
    return _mm256_add_epi8(_mm256_slli_epi16(d, 3), _mm256_add_epi8(d, d));
}

// The sums of the digits of the whole block at p, whose digit mask is
// digits: sums[i] is the value of the last (up to) 4 digits of the run of
// digits that ends at byte i (entries at other bytes are not meaningful).
// Bytes before p count as non-digits and are not read. All 64 are computed
// at once, in place of a chain of multiplies per sample:
//   two[i]  = d[i] + 10 * d[i-1]         where bytes i-1 and i are digits
//   sums[i] = two[i] + 100 * two[i-2]    where bytes i-2 .. i are digits
// with d the digit values, 0 at other bytes, and two[i-2] including d[i-3]
// only where bytes i-3 .. i-2 are digits. Every sum stays below 10000.
VORLIM_BLOCK_SUMS void block_sums(const unsigned char* p, std::uint64_t digits,
                                  std::uint16_t* sums) {
    // Bit i of digit_k_back: byte i - k is a digit of the block.
    const std::uint64_t digit_1_back = digits << 1, digit_2_back = digits << 2,
                        digit_3_back = digits << 3;
    // Bit i: bytes i-1 .. i, bytes i-2 .. i, and bytes i-3 .. i-2 are digits.
    const std::uint64_t digits_to_2 = digits & digit_1_back;
    const std::uint64_t digits_to_3 = digits_to_2 & digit_2_back;
    const std::uint64_t digits_2_back_to_3_back = digit_2_back & digit_3_back;
    const __m256i hundred = _mm256_set1_epi16(100);
    // Two 32-byte halves, each widened to 16-bit sums in two 16-byte quarters.
    for (std::size_t first = 0; first < 64; first += 32) {
        const unsigned char* const q = p + first;
        auto lanes = [first](std::uint64_t mask) {
            return static_cast<__mmask32>(mask >> first);
        };
        const __m256i here = digit_values(lanes(digits), q),
                      one_back = digit_values(lanes(digit_1_back), q - 1),
                      two_back = digit_values(lanes(digit_2_back), q - 2),
                      three_back = digit_values(lanes(digit_3_back), q - 3);
        // two[i] and two[i-2] of the formula above, by byte.
        const __m256i two =
            _mm256_mask_add_epi8(here, lanes(digits_to_2), here, times_ten(one_back));
        const __m256i two_before = _mm256_mask_add_epi8(
            two_back, lanes(digits_2_back_to_3_back), two_back, times_ten(three_back));
        const __m128i two_quarters[2] = {_mm256_castsi256_si128(two),
                                         _mm256_extracti128_si256(two, 1)};
        const __m128i two_before_quarters[2] = {_mm256_castsi256_si128(two_before),
                                                _mm256_extracti128_si256(two_before, 1)};
        for (std::size_t quarter = 0; quarter < 2; ++quarter) {
            const std::size_t at = first + 16 * quarter;
            const __m256i two_words = _mm256_cvtepu8_epi16(two_quarters[quarter]);
            const __m256i hundreds = _mm256_mullo_epi16(
                _mm256_cvtepu8_epi16(two_before_quarters[quarter]), hundred);
            const __m256i four = _mm256_mask_add_epi16(
                two_words, static_cast<__mmask16>(digits_to_3 >> at), two_words, hundreds);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + at), four);
        }
    }
}

// Takes the n samples that end at the lowest bits of ends, every one of 1
// to 4 digits, from the sums of the whole block at p. Returns just past the
// last delimiter taken.
VORLIM_PLAIN_BLOCKS inline const unsigned char* take_short_samples(
    const unsigned char* p, std::uint64_t digits, std::uint64_t ends, std::ptrdiff_t n,
    gray*& out) {
    alignas(64) std::uint16_t sums[64];
    block_sums(p, digits, sums);
    const std::uint64_t taken_from = ends;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        *out++ = sums[__builtin_ctzll(ends) - 1];
        ends &= ends - 1;
    }
    return p + 64 - __builtin_clzll(taken_from ^ ends);
}

// Takes the n samples that end at the lowest bits of ends, every one of 1
// to kDigits (4 or 5) digits, as take_short_samples does, with no loop per
// sample: two[i] and two[i-2] of block_sums (and for 5 digits d[i-4], the
// digit of the ten thousands) are computed for all 64 bytes at once
// (512-bit vectors), packed at the samples' last digits (vpcompressb),
// combined into 16-bit values (and d[i-4] added times 10000 in 32 bits)
// and stored as 32-bit samples with masked stores, which write nothing
// past the n samples taken.
template <int kDigits>
VORLIM_COMPRESSED_SUMS inline const unsigned char* take_short_samples_compressed(
    const unsigned char* p, std::uint64_t digits, std::uint64_t ends, std::ptrdiff_t n,
    gray*& out) {
    // Only the first n delimiters, where the row ends within the block.
    for (std::ptrdiff_t extra = __builtin_popcountll(ends) - n; extra > 0; --extra) {
        ends &= ~(std::uint64_t{1} << (63 - __builtin_clzll(ends)));
    }
    const std::uint64_t last_digits = ends >> 1;  // every delimiter follows a digit
    const std::uint64_t digit_1_back = digits << 1;
    const std::uint64_t digits_to_3 = digits & digit_1_back & digits << 2;
    const __m512i zero_char = _mm512_set1_epi8('0');
    // The digit values, 0 at other bytes, at i and at i - 1 (the byte before
    // the block is not read: its lane is off).
    const __m512i here = _mm512_maskz_sub_epi8(digits, _mm512_loadu_si512(p), zero_char);
    const __m512i one_back = _mm512_maskz_sub_epi8(
        digit_1_back, _mm512_maskz_loadu_epi8(digit_1_back, p - 1), zero_char);
    // two[i] = d[i] + 10 * d[i-1]: meaningful at digits, which is all that
    // is used. 10 * d as 8 * d + 2 * d; the 16-bit shift moves no bit across
    // bytes, as every d is at most 9.
    const __m512i two = _mm512_add_epi8(
        here, _mm512_add_epi8(_mm512_slli_epi16(one_back, 3), _mm512_add_epi8(one_back, one_back)));
    // two[i-2] where bytes i-2 .. i are digits, else 0: byte i - 2 of two
    // (lanes 0 and 1 are always off).
    alignas(64) static constexpr unsigned char kTwoBack[64] = {
        0,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
        14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
        30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
        46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61};
    const __m512i two_before =
        _mm512_maskz_permutexvar_epi8(digits_to_3, _mm512_load_si512(kTwoBack), two);
    // At most 32 samples end in 64 bytes: the packed bytes fit in 256 bits.
    const __m256i last_pairs =
        _mm512_castsi512_si256(_mm512_maskz_compress_epi8(last_digits, two));
    const __m256i pairs_before =
        _mm512_castsi512_si256(_mm512_maskz_compress_epi8(last_digits, two_before));
    // Every value stays below 10000.
    const __m512i values = _mm512_add_epi16(
        _mm512_cvtepu8_epi16(last_pairs),
        _mm512_mullo_epi16(_mm512_cvtepu8_epi16(pairs_before), _mm512_set1_epi16(100)));
    __m512i low, high;
    if constexpr (kDigits == 5) {
        // d[i-4] where bytes i-4 .. i are digits, else 0: byte i - 4 of
        // the digit values (lanes 0 to 3 are always off).
        const std::uint64_t digits_to_5 = digits_to_3 & digits << 3 & digits << 4;
        const __m512i four_back_index =
            _mm512_sub_epi8(_mm512_load_si512(kTwoBack), _mm512_set1_epi8(2));
        const __m512i ten_thousands = _mm512_cvtepu8_epi16(
            _mm512_castsi512_si256(_mm512_maskz_compress_epi8(
                last_digits, _mm512_maskz_permutexvar_epi8(digits_to_5, four_back_index, here))));
        // Each value beside its ten thousands in a 32-bit lane, the two
        // then multiplied by 1 and 10000 and added (vpmaddwd, which is
        // cheaper than a 32-bit multiply); the first 16, then the next.
        const __m512i beside = _mm512_set_epi16(
            47, 15, 46, 14, 45, 13, 44, 12, 43, 11, 42, 10, 41, 9, 40, 8,
            39, 7, 38, 6, 37, 5, 36, 4, 35, 3, 34, 2, 33, 1, 32, 0);
        const __m512i weights = _mm512_set1_epi32(10000 << 16 | 1);
        low = _mm512_madd_epi16(_mm512_permutex2var_epi16(values, beside, ten_thousands),
                                weights);
        high = _mm512_madd_epi16(
            _mm512_permutex2var_epi16(values, _mm512_add_epi16(beside, _mm512_set1_epi16(16)),
                                      ten_thousands),
            weights);
    } else {
        low = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(values));
        high = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(values, 1));
    }
    const std::uint32_t stored = _bzhi_u32(~0u, static_cast<unsigned>(n));
    _mm512_mask_storeu_epi32(out, static_cast<__mmask16>(stored), low);
    _mm512_mask_storeu_epi32(out + 16, static_cast<__mmask16>(stored >> 16), high);
    out += n;
    return p + 64 - __builtin_clzll(ends);
}

// Byte i - k of the 64 bytes whose halves are before and v, for each byte
// i of v: before is the half before v, or zero before the block, which
// counts as non-digits and is not read.
template <int k>
VORLIM_PLAIN_BLOCKS inline __m256i bytes_back(__m256i v, __m256i before) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 16 - k);
}

// For each mask of the last digits in 8 bytes, the byte shuffle that takes
// the 16-bit values at those bytes, in order, into 32-bit lanes, zero
// above. A last digit is followed by a delimiter, so at most 4 are set.
struct alignas(64) PackingShuffles {
    unsigned char control[256][16] = {};

    constexpr PackingShuffles() {
        for (std::size_t mask = 0; mask < 256; ++mask) {
            std::size_t lane = 0;
            for (std::size_t byte = 0; byte < 8 && lane < 4; ++byte) {
                if ((mask >> byte & 1) == 0) continue;
                control[mask][4 * lane] = static_cast<unsigned char>(2 * byte);
                control[mask][4 * lane + 1] = static_cast<unsigned char>(2 * byte + 1);
                control[mask][4 * lane + 2] = 0x80;
                control[mask][4 * lane + 3] = 0x80;
                ++lane;
            }
            for (; lane < 4; ++lane) {
                for (std::size_t j = 0; j < 4; ++j) control[mask][4 * lane + j] = 0x80;
            }
        }
    }
};

// The shuffles for the last digits in the 8-byte groups low and high, in
// the low and high 128-bit lanes.
VORLIM_PLAIN_BLOCKS inline __m256i packing_shuffles(unsigned low, unsigned high) {
    static constexpr PackingShuffles kShuffles;
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.control[low]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.control[high])), 1);
}

// Takes the n samples that end at the lowest bits of ends, every one of 1
// to kDigits (4 or 5) digits, with no loop per sample and no value read
// back from memory: for every byte i of the block at once, in 32-byte
// halves, from the digit values d (0 at other bytes) and their bytes
// shifted by 1 to 4 (the bytes before the block count as non-digits)
//   two[i]  = d[i] + 10 * d[i-1]
//   four[i] = two[i] + 100 * two[i-2]      two[i-2] where i-2, i-1 are digits
//   five[i] = four[i] + 10000 * d[i-4]     d[i-4] where i-4 .. i-1 are digits
// two[i] and two[i-2] side by side in 16-bit lanes weighed by vpmaddubsw
// (four below 10000), which puts the 16-bit values of each 8 bytes in a
// 128-bit lane; each lane's values at its samples' last digits are then
// packed into 32-bit lanes by one byte shuffle from a table, indexed by
// those 8 bits of the mask (with 5 digits, d[i-4] shuffled into the upper
// halves and added times 10000 by vpmaddwd), and stored at once, each
// store after the one before it, which overwrites what lies past that
// one's samples. Where the row leaves no room for 4 values past the
// block's samples, they are stored aside and the first n copied.
template <int kDigits>
VORLIM_PLAIN_BLOCKS inline const unsigned char* take_shuffled_sums(
    const unsigned char* p, const BlockDigits& kept, std::uint64_t ends, std::ptrdiff_t n,
    gray*& out, const gray* out_end) {
    const std::uint64_t last_digits = ends >> 1;  // every delimiter follows a digit
    const std::ptrdiff_t in_block = __builtin_popcountll(ends);
    gray aside[32 + 4];
    gray* const to = in_block == n && out_end - out >= in_block + 4 ? out : aside;
    const __m256i weights_two = _mm256_set1_epi16(100 << 8 | 1);
    const __m256i weights_five = _mm256_set1_epi32(10000 << 16 | 1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i values_before = zero, is_digit_before = zero, two_before = zero;
    std::ptrdiff_t at = 0;
    for (int half = 0; half < 2; ++half) {
        const __m256i d = kept.values[half], is_digit = kept.is_digit[half];
        const __m256i d1 = bytes_back<1>(d, values_before);
        // 10 * d as 8 * d + 2 * d; the 16-bit shift moves no bit across
        // bytes, as every d is at most 9.
        const __m256i two =
            _mm256_add_epi8(d, _mm256_add_epi8(_mm256_slli_epi16(d1, 3), _mm256_add_epi8(d1, d1)));
        const __m256i digits_1_2 = _mm256_and_si256(bytes_back<1>(is_digit, is_digit_before),
                                                    bytes_back<2>(is_digit, is_digit_before));
        const __m256i hundreds = _mm256_and_si256(bytes_back<2>(two, two_before), digits_1_2);
        __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(two, hundreds), weights_two);
        __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(two, hundreds), weights_two);
        const unsigned groups = static_cast<unsigned>(last_digits >> (32 * half));
        const unsigned g0 = groups & 0xff, g1 = groups >> 8 & 0xff, g2 = groups >> 16 & 0xff,
                       g3 = groups >> 24;
        // low holds groups 0 and 2 of the half, high groups 1 and 3.
        const __m256i shuffle_low = packing_shuffles(g0, g2);
        const __m256i shuffle_high = packing_shuffles(g1, g3);
        low = _mm256_shuffle_epi8(low, shuffle_low);
        high = _mm256_shuffle_epi8(high, shuffle_high);
        if constexpr (kDigits == 5) {
            const __m256i digits_1_3 =
                _mm256_and_si256(digits_1_2, bytes_back<3>(is_digit, is_digit_before));
            const __m256i ten_thousands =
                _mm256_and_si256(bytes_back<4>(d, values_before), digits_1_3);
            const __m256i tt_low = _mm256_shuffle_epi8(
                _mm256_unpacklo_epi8(ten_thousands, zero), shuffle_low);
            const __m256i tt_high = _mm256_shuffle_epi8(
                _mm256_unpackhi_epi8(ten_thousands, zero), shuffle_high);
            low = _mm256_madd_epi16(_mm256_or_si256(low, _mm256_slli_epi32(tt_low, 16)),
                                    weights_five);
            high = _mm256_madd_epi16(_mm256_or_si256(high, _mm256_slli_epi32(tt_high, 16)),
                                     weights_five);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm256_castsi256_si128(low));
        at += __builtin_popcount(g0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm256_castsi256_si128(high));
        at += __builtin_popcount(g1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm256_extracti128_si256(low, 1));
        at += __builtin_popcount(g2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm256_extracti128_si256(high, 1));
        at += __builtin_popcount(g3);
        values_before = d;
        is_digit_before = is_digit;
        two_before = two;
    }
    if (to == aside) std::copy(aside, aside + n, out);
    out += n;
    // Only the first n delimiters, where the row ends within the block.
    for (std::ptrdiff_t extra = in_block - n; extra > 0; --extra) {
        ends &= ~(std::uint64_t{1} << (63 - __builtin_clzll(ends)));
    }
    return p + 64 - __builtin_clzll(ends);
}

// Takes the n samples that end at the lowest bits of ends one at a time,
// summing each sample's digits on its own. Returns just past the last
// delimiter taken; at a sample of more than 8 digits, which is left to the
// byte-by-byte reader, it stops there and sets too_long.
VORLIM_PLAIN_BLOCKS inline const unsigned char* take_samples(
    const unsigned char* p, std::uint64_t digits, std::uint64_t ends, std::ptrdiff_t n,
    gray*& out, bool& too_long) {
    std::uint64_t starts = digits & ~(digits << 1);
    const unsigned char* next = p;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const int first = __builtin_ctzll(starts);
        const int stop = __builtin_ctzll(ends);
        if (stop - first > 8) {
            too_long = true;
            return next;
        }
        *out++ = digits_value(p + first, stop - first);
        starts &= starts - 1;
        ends &= ends - 1;
        next = p + stop + 1;
    }
    return next;
}

// Parses samples 64 bytes at a time from p, which follows a delimiter (so
// is not inside a sample), into row[column..cols), with 72 bytes readable
// from each block start. A sample starts at a digit after a non-digit and
// ends at the whitespace byte after its last digit, which it consumes, as
// the byte-by-byte reader does. Only samples whose delimiter comes before
// the block's first other byte (an error or a comment, for the byte-by-byte
// reader to report) are taken, and only of up to 8 digits. Unless kWay
// sums each sample, a block whose samples all have 1 to 4 digits takes
// their values from the sums of the whole block, packed, shuffled (AVX2)
// or one at a time; packed and shuffled, samples of 5 digits too, and
// fixed layouts 16 samples at a time where 96 (AVX2: 112) bytes are
// readable.
// Returns just past the last delimiter consumed; the caller goes on there.
// Always inlined into the entry of each way, which is compiled for all the
// features of that way, so that every step of the loop is inlined too: a
// call per block to the packed sums cost a third of the time.
enum class Sums { each_sample, whole_block_avx2, whole_block, packed };
template <Sums kWay>
inline __attribute__((always_inline)) const unsigned char* parse_plain_blocks(
    const unsigned char* p, const unsigned char* end, gray* row, int& column, int cols) {
    // Locals, not column and row[column]: a store through row could alias
    // column, which would make each sample wait for the previous one's
    // store to reach memory.
    gray* out = row + column;
    gray* const out_end = row + cols;
    while (end - p >= 72 && out < out_end) {
        BlockMasks block;
        [[maybe_unused]] BlockDigits kept;  // the shuffled sums' inputs
        if constexpr (kWay == Sums::packed) {
            block = classify_block_at_once(p);
        } else {
            block = classify_block(p, kept);
        }
        // Samples pair up in order: every digit run but the last before the
        // first other byte ends at a whitespace byte.
        const std::ptrdiff_t n = std::min<std::ptrdiff_t>(
            __builtin_popcountll(block.sample_ends), out_end - out);
        const unsigned char* next = p;
        const bool short_samples = kWay != Sums::each_sample && samples_at_most(block, 4);
        const bool five_digits =
            (kWay == Sums::packed || kWay == Sums::whole_block_avx2) && samples_at_most(block, 5);
        if (short_samples || five_digits) {
            if constexpr (kWay == Sums::whole_block_avx2) {
                if (n > 0) {
                    next = short_samples ? take_shuffled_sums<4>(p, kept, block.sample_ends, n,
                                                                 out, out_end)
                                         : take_shuffled_sums<5>(p, kept, block.sample_ends, n,
                                                                 out, out_end);
                }
            } else if constexpr (kWay == Sums::packed) {
                if (n > 0) {
                    next = short_samples ? take_short_samples_compressed<4>(
                                               p, block.digits, block.sample_ends, n, out)
                                         : take_short_samples_compressed<5>(
                                               p, block.digits, block.sample_ends, n, out);
                }
            } else if (n > 0) {
                next = take_short_samples(p, block.digits, block.sample_ends, n, out);
            }
        } else {
            bool too_long = false;
            next = take_samples(p, block.digits, block.sample_ends, n, out, too_long);
            if (too_long) {
                p = next;
                break;
            }
        }
        if (next == p) {
            if (block.digits != 0 || block.others != 0) break;  // a sample crosses, or other
            next = p + 64;                                       // whitespace only
        }
        p = next;
        if constexpr (kWay == Sums::whole_block_avx2) {
            switch (digits_of_every_sample(block)) {
            case 3: take_fixed_runs_avx2<3>(p, end, out, out_end); break;
            case 4: take_fixed_runs_avx2<4>(p, end, out, out_end); break;
            case 5: take_fixed_runs_avx2<5>(p, end, out, out_end); break;
            default: break;
            }
        }
        if constexpr (kWay == Sums::packed) {
            // After a block of samples all of 3, 4 or 5 digits, runs of
            // the fixed layout of that width.
            switch (digits_of_every_sample(block)) {
            case 3: take_fixed_runs<3>(p, end, out, out_end); break;
            case 4: take_fixed_runs<4>(p, end, out, out_end); break;
            case 5: take_fixed_runs<5>(p, end, out, out_end); break;
            default: break;
            }
        }
    }
    column = static_cast<int>(out - row);
    return p;
}

}  // namespace

VORLIM_PLAIN_BLOCKS const unsigned char* parse_blocks_summing_each_sample(
    const unsigned char* p, const unsigned char* end, gray* row, int& column, int cols) {
    return parse_plain_blocks<Sums::each_sample>(p, end, row, column, cols);
}

VORLIM_PLAIN_BLOCKS const unsigned char* parse_blocks_summing_whole_block_avx2(
    const unsigned char* p, const unsigned char* end, gray* row, int& column, int cols) {
    return parse_plain_blocks<Sums::whole_block_avx2>(p, end, row, column, cols);
}

CPU_TARGET(VORLIM_PLAIN_BLOCKS_FEATURES "," VORLIM_BLOCK_SUMS_FEATURES)
const unsigned char* parse_blocks_summing_whole_block(const unsigned char* p,
                                                      const unsigned char* end, gray* row,
                                                      int& column, int cols) {
    return parse_plain_blocks<Sums::whole_block>(p, end, row, column, cols);
}

CPU_TARGET(VORLIM_PLAIN_BLOCKS_FEATURES "," VORLIM_COMPRESSED_SUMS_FEATURES)
const unsigned char* parse_blocks_packing_sums(const unsigned char* p,
                                               const unsigned char* end, gray* row,
                                               int& column, int cols) {
    return parse_plain_blocks<Sums::packed>(p, end, row, column, cols);
}

}  // namespace vorlim
#endif

// Plain rows 64 bytes at a time: each block classified into bit masks of
// its digits and whitespace (AVX2), its samples then summed one at a time,
// or all at once from the sums of the whole block (AVX2, samples of 1 to 5
// digits; AVX-512BW, 1 to 4), packed into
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
// whitespace; (x - a) <= b unsigned is a <= x <= a + b.
VORLIM_PLAIN_BLOCKS inline void classify32(const unsigned char* p, std::uint32_t& digits,
                                           std::uint32_t& spaces) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i c = _mm256_sub_epi8(x, _mm256_set1_epi8('\t'));
    const __m256i is_s =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(c, _mm256_set1_epi8(4)), c),
                        _mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')));
    digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_d));
    spaces = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_s));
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

VORLIM_PLAIN_BLOCKS inline BlockMasks classify_block(const unsigned char* p) {
    std::uint32_t digits_low, spaces_low, digits_high, spaces_high;
    classify32(p, digits_low, spaces_low);
    classify32(p + 32, digits_high, spaces_high);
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

// The bytes of v moved k places up, the last k bytes of before (the 32
// bytes ahead of v) coming in below; each 128-bit lane of alignr takes its
// lower neighbour from one lane permute.
template <int k>
VORLIM_PLAIN_BLOCKS inline __m256i bytes_back(__m256i v, __m256i lower) {
    return _mm256_alignr_epi8(v, lower, 16 - k);
}

// block_sums in AVX2 (and with kFive, ten_thousands[i] = d[i-4] where
// bytes i-4 .. i-1 are digits, else 0, for samples of 5 digits), without
// mask registers: the digit values are 0 at
// other bytes, so d[i] + 10 * d[i-1] needs no mask, and the bytes before
// the block, taken as non-digits, are not read (each half's bytes 1 to 3
// back come from the half before it, or zeros, by byte shifts). The sums
// widen to words by vpmaddubsw of each (two[i], two[i-2]) byte pair with
// (1, 100), so they come out by 128-bit lane: bytes 0-7 and 16-23 of a
// half in one vector, 8-15 and 24-31 in the other, each stored by lane.
template <bool kFive>
VORLIM_PLAIN_BLOCKS void block_sums_avx2(const unsigned char* p, std::uint16_t* sums,
                                         std::uint8_t* ten_thousands) {
    __m256i digits_before = _mm256_setzero_si256(), values_before = _mm256_setzero_si256();
    const __m256i weights = _mm256_set1_epi16(100 << 8 | 1);
    for (std::size_t first = 0; first < 64; first += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + first));
        const __m256i v = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
        const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(9)), v);
        const __m256i d = _mm256_and_si256(v, is_digit);
        // Each half's lower neighbour for the byte shifts: the upper lane of
        // the half before it under its own lower lane.
        const __m256i d_lower = _mm256_permute2x128_si256(values_before, d, 0x21);
        const __m256i digit_lower = _mm256_permute2x128_si256(digits_before, is_digit, 0x21);
        const __m256i d1 = bytes_back<1>(d, d_lower), d2 = bytes_back<2>(d, d_lower),
                      d3 = bytes_back<3>(d, d_lower);
        const __m256i digit1 = bytes_back<1>(is_digit, digit_lower),
                      digit2 = bytes_back<2>(is_digit, digit_lower);
        // two[i] (10 * d as 8 * d + 2 * d; the 16-bit shift moves no bit
        // across bytes, every d being at most 9), and two[i-2] where bytes
        // i-2 and i-1 are digits, else 0.
        const __m256i two =
            _mm256_add_epi8(d, _mm256_add_epi8(_mm256_slli_epi16(d1, 3), _mm256_add_epi8(d1, d1)));
        const __m256i two_before = _mm256_and_si256(
            _mm256_and_si256(digit1, digit2),
            _mm256_add_epi8(d2, _mm256_add_epi8(_mm256_slli_epi16(d3, 3), _mm256_add_epi8(d3, d3))));
        const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(two, two_before), weights);
        const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(two, two_before), weights);
        auto* at = reinterpret_cast<__m128i*>(sums + first);
        _mm_storeu_si128(at, _mm256_castsi256_si128(low));
        _mm_storeu_si128(at + 1, _mm256_castsi256_si128(high));
        _mm_storeu_si128(at + 2, _mm256_extracti128_si256(low, 1));
        _mm_storeu_si128(at + 3, _mm256_extracti128_si256(high, 1));
        if constexpr (kFive) {
            const __m256i digit3 = bytes_back<3>(is_digit, digit_lower);
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(ten_thousands + first),
                _mm256_and_si256(_mm256_and_si256(digit1, digit2),
                                 _mm256_and_si256(digit3, bytes_back<4>(d, d_lower))));
        }
        digits_before = is_digit;
        values_before = d;
    }
}

// Takes the n samples that end at the lowest bits of ends, every one of 1
// to 4 digits (or, in AVX2, kDigits = 5), from the sums of the whole block
// at p, with AVX-512 (kAvx512) or in AVX2. Returns just past the last
// delimiter taken.
template <bool kAvx512, int kDigits = 4>
VORLIM_PLAIN_BLOCKS inline const unsigned char* take_short_samples(
    const unsigned char* p, std::uint64_t digits, std::uint64_t ends, std::ptrdiff_t n,
    gray*& out) {
    alignas(64) std::uint16_t sums[64];
    alignas(32) std::uint8_t ten_thousands[kDigits == 5 ? 64 : 1];
    if constexpr (kAvx512) {
        block_sums(p, digits, sums);
    } else {
        block_sums_avx2<kDigits == 5>(p, sums, ten_thousands);
    }
    const std::uint64_t taken_from = ends;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const int last = __builtin_ctzll(ends) - 1;
        if constexpr (kDigits == 5) {
            *out++ = sums[last] + 10000u * ten_thousands[last];
        } else {
            *out++ = sums[last];
        }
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
// their values from the sums of the whole block, packed or one at a time;
// packed and in AVX2, samples of 5 digits too, and packed, fixed layouts 16
// samples at a time where 96 bytes are readable.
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
        if constexpr (kWay == Sums::packed) {
            block = classify_block_at_once(p);
        } else {
            block = classify_block(p);
        }
        // Samples pair up in order: every digit run but the last before the
        // first other byte ends at a whitespace byte.
        const std::ptrdiff_t n = std::min<std::ptrdiff_t>(
            __builtin_popcountll(block.sample_ends), out_end - out);
        const unsigned char* next = p;
        const bool short_samples = kWay != Sums::each_sample && samples_at_most(block, 4);
        if (short_samples || (kWay == Sums::packed && samples_at_most(block, 5))) {
            if constexpr (kWay == Sums::packed) {
                if (n > 0) {
                    next = short_samples ? take_short_samples_compressed<4>(
                                               p, block.digits, block.sample_ends, n, out)
                                         : take_short_samples_compressed<5>(
                                               p, block.digits, block.sample_ends, n, out);
                }
            } else if (n > 0) {
                next = take_short_samples<kWay == Sums::whole_block>(p, block.digits,
                                                                    block.sample_ends, n, out);
            }
        } else if (kWay == Sums::whole_block_avx2 && samples_at_most(block, 5)) {
            if (n > 0) {
                next = take_short_samples<false, 5>(p, block.digits, block.sample_ends, n, out);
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

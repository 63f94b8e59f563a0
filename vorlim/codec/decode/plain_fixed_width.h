// Plain samples in a fixed layout, 16 at a time: each of exactly 3, 4 or 5
// digits and one whitespace byte, as a writer of the same width lays out
// most of a row (every sample of a 16-bit image above 9999, of an 8-bit one
// above 99). With every digit in its place, no compress is needed, and the
// next 16 need not wait for these to be classified. For the packed and the
// shuffled ways of plain_blocks.cpp, which includes this alone.
#ifndef VORLIM_PLAIN_FIXED_WIDTH_H
#define VORLIM_PLAIN_FIXED_WIDTH_H

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"
#include "gray.h"
#include "x86_intrinsics.h"

#if CPU_X86
namespace vorlim {

// What these need: byte permutes of two sources (VBMI) and AVX-512BW's
// byte compares and masks; the packed way that inlines them has more.
#define VORLIM_FIXED_WIDTH CPU_TARGET("avx512f,avx512bw,avx512vbmi")

// The tables of 16 samples of kDigits digits: per byte of 128, the least
// value and the range of values allowed (a digit; TAB to CR where a sample
// ends, at byte (kDigits + 1) * k + kDigits; anything past the 16), and the
// byte permutes that take sample k's last (up to) 4 digits, and for 5
// digits its first, into 32-bit lane k.
template <int kDigits>
struct alignas(64) FixedWidthTables {
    static constexpr std::size_t kWidth = kDigits + 1;
    static constexpr std::size_t kBytes = 16 * kWidth;  // 64, 80 or 96

    unsigned char lowest[128] = {};
    unsigned char range[128] = {};
    unsigned char last_four[64] = {};
    unsigned char first_digit[64] = {};
    std::uint64_t ends[2] = {};  // bit i: byte 64 * half + i ends a sample
    unsigned char space_allowed[128] = {};  // 0xff where a sample ends

    constexpr FixedWidthTables() {
        for (std::size_t i = 0; i < 128; ++i) {
            const bool end = i < kBytes && i % kWidth == kWidth - 1;
            lowest[i] = static_cast<unsigned char>(i >= kBytes ? 0 : end ? '\t' : '0');
            range[i] = static_cast<unsigned char>(i >= kBytes ? 255 : end ? 4 : 9);
            if (end) ends[i / 64] |= std::uint64_t{1} << (i % 64);
            space_allowed[i] = end ? 0xff : 0;
        }
        const std::size_t skipped = kDigits == 5 ? 1 : 0;  // the first digit, apart
        for (std::size_t k = 0; k < 16; ++k) {
            for (std::size_t j = 0; j < 4; ++j) {
                last_four[4 * k + j] = static_cast<unsigned char>(kWidth * k + skipped + j);
            }
            first_digit[4 * k] = static_cast<unsigned char>(kWidth * k);
        }
    }
};

// Bit i set where byte i of x is within the range of its byte in the
// tables at `at`, or a space where a sample ends.
template <int kDigits>
VORLIM_FIXED_WIDTH inline std::uint64_t fits(__m512i x, const FixedWidthTables<kDigits>& t,
                                             std::size_t at) {
    const __mmask64 in_range = _mm512_cmple_epu8_mask(
        _mm512_sub_epi8(x, _mm512_load_si512(t.lowest + at)), _mm512_load_si512(t.range + at));
    const __mmask64 space =
        _mm512_mask_cmpeq_epi8_mask(t.ends[at / 64], x, _mm512_set1_epi8(' '));
    return in_range | space;
}

// If the 16 * (kDigits + 1) bytes at p (which follows a delimiter, with 96
// bytes readable) are 16 samples of kDigits digits, each followed by one
// whitespace byte, stores their values at out and returns true; else
// stores nothing. The digits' characters c are weighed by vpmaddubsw (10
// and 1, in pairs) and vpmaddwd (100 and 1; 10 and 1 for 3 digits, whose
// lanes hold the whitespace byte, weighed 0), the first of 5 digits added
// times 10000, and the '0' of every digit subtracted at once (111...1 *
// '0').
template <int kDigits>
VORLIM_FIXED_WIDTH inline bool take_sixteen_fixed(const unsigned char* p, gray* out) {
    static constexpr FixedWidthTables<kDigits> kTables;
    const __m512i first = _mm512_loadu_si512(p);
    __m512i second = _mm512_setzero_si512();
    if constexpr (kDigits > 3) {
        second = _mm512_zextsi256_si512(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
        if ((fits(first, kTables, 0) & fits(second, kTables, 64)) != ~std::uint64_t{0}) {
            return false;
        }
    } else if (fits(first, kTables, 0) != ~std::uint64_t{0}) {
        return false;
    }
    __m512i lanes = first;  // 3 digits: sample k is lane k already
    if constexpr (kDigits > 3) {
        lanes = _mm512_permutex2var_epi8(first, _mm512_load_si512(kTables.last_four), second);
    }
    const int pair_weights = kDigits == 3 ? 0x0001010a : 0x010a010a;  // bytes 10 1 1 0
    const int quad_weights = kDigits == 3 ? 0x0001000a : 0x00010064;
    const __m512i pairs = _mm512_maddubs_epi16(lanes, _mm512_set1_epi32(pair_weights));
    __m512i values = _mm512_madd_epi16(pairs, _mm512_set1_epi32(quad_weights));
    int ones = kDigits == 3 ? 111 : 1111;
    if constexpr (kDigits == 5) {
        const __m512i first_digit = _mm512_maskz_permutex2var_epi8(
            0x1111111111111111ULL, first, _mm512_load_si512(kTables.first_digit), second);
        values = _mm512_add_epi32(values, _mm512_madd_epi16(first_digit, _mm512_set1_epi32(10000)));
        ones = 11111;
    }
    _mm512_storeu_si512(out, _mm512_sub_epi32(values, _mm512_set1_epi32(ones * '0')));
    return true;
}

// Takes runs of 16 samples of kDigits digits from p, while they are there
// and fit before end and out_end, moving p and out past them.
template <int kDigits>
VORLIM_FIXED_WIDTH inline void take_fixed_runs(const unsigned char*& p, const unsigned char* end,
                                               gray*& out, gray* out_end) {
    while (end - p >= 96 && out_end - out >= 16 && take_sixteen_fixed<kDigits>(p, out)) {
        p += FixedWidthTables<kDigits>::kBytes;
        out += 16;
    }
}

// The same in AVX2, for the shuffled sums of plain_blocks.cpp, which
// needs 112 bytes readable at p: the bytes checked 32 at a time; 3-digit
// samples are 32-bit lanes already; wider ones are taken two to a 128-bit
// lane, from 16 bytes loaded at each second sample, each sample's last 4
// digits (3 digits: a zero and 3) by a byte shuffle into 32-bit lanes 0
// and 1, the first of 5 into lanes 2 and 3, weighed as above (the first
// by 1 and 10000) and added to the lane 8 bytes below; lanes 0 and 1 of
// two such vectors then make 4 samples in order.
#define VORLIM_FIXED_WIDTH_AVX2 CPU_TARGET("avx2")

// Whether the 32 bytes x are within the ranges of their bytes in the
// tables at `at`, or spaces where a sample ends, as a vector of 0xff.
template <int kDigits>
VORLIM_FIXED_WIDTH_AVX2 inline __m256i fits_avx2(__m256i x, const FixedWidthTables<kDigits>& t,
                                                 std::size_t at) {
    const __m256i offset = _mm256_sub_epi8(
        x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.lowest + at)));
    const __m256i in_range = _mm256_cmpeq_epi8(
        _mm256_min_epu8(offset,
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.range + at))),
        offset);
    const __m256i space =
        _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.space_allowed + at)));
    return _mm256_or_si256(in_range, space);
}

// Samples 2k and 2k + 1 of the 16 bytes at sample 2k (and 2k + 4, 2k + 5
// in the upper lane), their values plus the '0' of every digit in 32-bit
// lanes 0 and 1 of each lane.
template <int kDigits>
VORLIM_FIXED_WIDTH_AVX2 inline __m256i fixed_pairs_at(const unsigned char* p, std::ptrdiff_t k) {
    constexpr int kWidth = kDigits + 1;
    constexpr std::ptrdiff_t kPair = std::ptrdiff_t{2} * kWidth;
    const int skipped = kDigits == 5 ? 1 : 0;  // the first digit, apart
    const __m256i lanes = _mm256_setr_epi8(
        static_cast<char>(skipped), static_cast<char>(skipped + 1),
        static_cast<char>(skipped + 2), static_cast<char>(skipped + 3),
        static_cast<char>(kWidth + skipped), static_cast<char>(kWidth + skipped + 1),
        static_cast<char>(kWidth + skipped + 2), static_cast<char>(kWidth + skipped + 3),
        static_cast<char>(kDigits == 5 ? 0 : 0x80), -128, -128, -128,
        static_cast<char>(kDigits == 5 ? kWidth : 0x80), -128, -128, -128,
        static_cast<char>(skipped), static_cast<char>(skipped + 1),
        static_cast<char>(skipped + 2), static_cast<char>(skipped + 3),
        static_cast<char>(kWidth + skipped), static_cast<char>(kWidth + skipped + 1),
        static_cast<char>(kWidth + skipped + 2), static_cast<char>(kWidth + skipped + 3),
        static_cast<char>(kDigits == 5 ? 0 : 0x80), -128, -128, -128,
        static_cast<char>(kDigits == 5 ? kWidth : 0x80), -128, -128, -128);
    const __m256i pair_weights =
        _mm256_setr_epi32(0x010a010a, 0x010a010a, 1, 1, 0x010a010a, 0x010a010a, 1, 1);
    const __m256i quad_weights =
        _mm256_setr_epi32(0x00010064, 0x00010064, 10000, 10000, 0x00010064, 0x00010064, 10000,
                          10000);
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kPair * k))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kPair * (k + 2))), 1);
    const __m256i sums = _mm256_madd_epi16(
        _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, lanes), pair_weights), quad_weights);
    return _mm256_add_epi32(sums, _mm256_srli_si256(sums, 8));
}

template <int kDigits>
VORLIM_FIXED_WIDTH_AVX2 inline bool take_sixteen_fixed_avx2(const unsigned char* p, gray* out) {
    static constexpr FixedWidthTables<kDigits> kTables;
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i fit = _mm256_and_si256(fits_avx2(first, kTables, 0), fits_avx2(second, kTables, 32));
    if constexpr (kDigits > 3) {
        fit = _mm256_and_si256(
            fit, fits_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)), kTables,
                           64));
    }
    if (_mm256_movemask_epi8(fit) != -1) return false;
    if constexpr (kDigits == 3) {
        // Bytes c0 c1 c2 and a delimiter weighed 100 10 1 0.
        const __m256i pair_weights = _mm256_set1_epi32(0x00010a64);
        const __m256i ones = _mm256_set1_epi16(1);
        const __m256i zeros = _mm256_set1_epi32(111 * '0');
        for (std::ptrdiff_t half = 0; half < 2; ++half) {
            const __m256i values = _mm256_madd_epi16(
                _mm256_maddubs_epi16(half == 0 ? first : second, pair_weights), ones);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * half),
                                _mm256_sub_epi32(values, zeros));
        }
        return true;
    }
    const __m256i zeros = _mm256_set1_epi32((kDigits == 5 ? 11111 : 1111) * '0');
    for (std::ptrdiff_t quarter = 0; quarter < 2; ++quarter) {
        const __m256i values = _mm256_unpacklo_epi64(fixed_pairs_at<kDigits>(p, 4 * quarter),
                                                     fixed_pairs_at<kDigits>(p, 4 * quarter + 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * quarter),
                            _mm256_sub_epi32(values, zeros));
    }
    return true;
}

template <int kDigits>
VORLIM_FIXED_WIDTH_AVX2 inline void take_fixed_runs_avx2(const unsigned char*& p,
                                                         const unsigned char* end, gray*& out,
                                                         gray* out_end) {
    while (end - p >= 112 && out_end - out >= 16 && take_sixteen_fixed_avx2<kDigits>(p, out)) {
        p += FixedWidthTables<kDigits>::kBytes;
        out += 16;
    }
}

}  // namespace vorlim
#endif

#endif

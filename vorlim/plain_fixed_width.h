// Plain samples in a fixed layout, 16 at a time: each of exactly 3, 4 or 5
// digits and one whitespace byte, as a writer of the same width lays out
// most of a row (every sample of a 16-bit image above 9999, of an 8-bit one
// above 99). With every digit in its place, no compress is needed, and the
// next 16 need not wait for these to be classified. For the packed way of
// plain_blocks.cpp, which includes this alone.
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

    constexpr FixedWidthTables() {
        for (std::size_t i = 0; i < 128; ++i) {
            const bool end = i < kBytes && i % kWidth == kWidth - 1;
            lowest[i] = static_cast<unsigned char>(i >= kBytes ? 0 : end ? '\t' : '0');
            range[i] = static_cast<unsigned char>(i >= kBytes ? 255 : end ? 4 : 9);
            if (end) ends[i / 64] |= std::uint64_t{1} << (i % 64);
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

}  // namespace vorlim
#endif

#endif

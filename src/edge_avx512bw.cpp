// edge_row for AVX-512BW, 32 columns per step for images whose maxval is at
// most 255 (the common 8-bit image), 16 for the wider samples. The 8-bit
// lanes compute edge_simd::from_square_float, as edge_row_avx2 does for
// such images, the wide ones edge_simd::from_square_steps, which takes a
// single-precision square root where edge_row_avx2 takes a double one (a
// vsqrtpd costs about three times a vsqrtps per lane); see edge_simd.h for
// the forms, their ranges and proofs. Rows of fewer than 34 columns go to
// edge_row_avx2.
//
// Both loops go vertically first. With v(x) = a[x] + 2 m[x] + b[x] and
// d(x) = b[x] - a[x] (a the row above, m the current row, b the row below),
//   gx(c) = v(c + 1) - v(c - 1),  gy(c) = d(c - 1) + 2 d(c) + d(c + 1),
// so each sample is loaded once, in blocks that start at the columns that
// are multiples of the block's width (whole cache lines, as the library
// aligns rows to 64 bytes; the loads take any address), and the neighbours
// of v and d come from the blocks before and after. The first block leaves
// out[0] unwritten and the last one stops at column cols - 2, by masked
// stores; the last loads are masked too, and read nothing past column
// cols - 1.
//
// The 8-bit loop takes v and d in 16-bit lanes, twice as many per
// instruction as in 32-bit ones, and q = gx*gx + gy*gy with one multiply-add
// per pair: exact while every sample is at most kMaxNarrowSample (then |gx|,
// |gy| <= 4 * 8191 = 32764 and q < 2^31). The samples are narrowed with
// signed saturation, so a larger sample, even one of 2^31 or more, becomes a
// word outside 0 .. 8191 and is seen; the row is then redone by
// edge_row_avx2_wide, which is exact up to 65535 and falls back to the
// scalar code beyond.
//
// Narrowing two vectors of 16 samples interleaves them by 128-bit lane
// (packs_epi32 works per lane): the neighbours are taken by word permutes
// that know the interleaving, every other step works lane by lane, and
// unpacking the (gx, gy) pairs per lane undoes the interleaving, so the two
// vectors of results come out in column order.
#include <cstdint>

#include "edge_simd.h"
#include "x86_intrinsics.h"

#define EDGE_AVX512BW CPU_TARGET(EDGE_AVX512BW_FEATURES)

namespace edge_simd {
namespace {

// v and d of one block of columns.
struct Columns {
    __m512i v, d;
};

// The columns of a row that a block of `lanes` columns starting at x
// covers and that lie before column `end`, as a mask.
inline std::uint32_t columns_before(int x, int lanes, int end) {
    const int n = end - x < lanes ? end - x : lanes;
    return n <= 0 ? 0u : static_cast<std::uint32_t>((std::uint64_t{1} << n) - 1);
}

// The loop of both kernels over blocks of kLanes columns at 0, kLanes,
// 2 kLanes, ..., with load(x, mask) giving the Columns of the block at x
// (only the columns in mask loaded, the others taken as 0) and
// emit(x, before, block, after, mask) writing the outputs of the columns in
// mask from the blocks around them (all of them where mask is kWhole).
// cols >= kLanes + 2: the first block is whole, and so is every block but
// the last.
template <int kLanes, typename Load, typename Emit>
EDGE_AVX512BW inline void in_aligned_blocks(int cols, Load load, Emit emit) {
    constexpr std::uint32_t kWhole = kLanes == 32 ? ~0u : (1u << kLanes) - 1;
    Columns before{_mm512_setzero_si512(), _mm512_setzero_si512()};  // left of column 0
    Columns block = load(0, kWhole);
    // Whole blocks with a whole block after them. The first leaves out[0].
    int x = 0;
    for (; x + 2 * kLanes <= cols; x += kLanes) {
        const Columns after = load(x + kLanes, kWhole);
        emit(x, before, block, after, x == 0 ? kWhole - 1 : kWhole);
        before = block;
        block = after;
    }
    // Columns x .. cols - 1 remain, kLanes + 0 to kLanes + kLanes - 1 of
    // them: the block at x (whole) and the last one (partial), whose outputs
    // end at column cols - 2.
    const int next = x + kLanes;
    const Columns after = load(next, columns_before(next, kLanes, cols));
    emit(x, before, block, after, columns_before(x, kLanes, cols - 1) & (x == 0 ? kWhole - 1 : kWhole));
    if (next <= cols - 2) {
        const Columns none{_mm512_setzero_si512(), _mm512_setzero_si512()};
        emit(next, block, after, none, columns_before(next, kLanes, cols - 1));
    }
}

// The 8-bit loop: 32 columns per block, in 16-bit lanes.
constexpr int kLanes = 32;

// Where packs_epi32 of samples 0 .. 15 and 16 .. 31 puts sample s: 128-bit
// lane i holds samples 4i .. 4i + 3, then 16 + 4i .. 16 + 4i + 3.
constexpr int word_of(int s) { return s < 16 ? 8 * (s / 4) + s % 4 : 8 * ((s - 16) / 4) + 4 + s % 4; }
constexpr int sample_at(int w) { return w % 8 < 4 ? 4 * (w / 8) + w % 8 : 16 + 4 * (w / 8) + w % 8 - 4; }

// Word permutes (permutex2var_epi16) that give each lane the value of the
// column after it, from a block and the one after it (index 32 + w is word
// w of the second), and of the column before it, from the block before and
// the block.
struct Neighbours {
    alignas(64) std::uint16_t after[32], before[32];
};
constexpr Neighbours neighbours() {
    Neighbours n{};
    for (int w = 0; w < 32; ++w) {
        const int s = sample_at(w);
        n.after[w] = static_cast<std::uint16_t>(s < 31 ? word_of(s + 1) : 32 + word_of(0));
        n.before[w] = static_cast<std::uint16_t>(s > 0 ? 32 + word_of(s - 1) : word_of(31));
    }
    return n;
}
constexpr Neighbours kNeighbours = neighbours();

// Samples p[0 .. 31] in mask (the others 0) as saturated signed words,
// interleaved by 128-bit lane.
EDGE_AVX512BW inline __m512i load_words(const gray* p, std::uint32_t mask) {
    if (mask == ~0u) return _mm512_packs_epi32(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 16));
    return _mm512_packs_epi32(_mm512_maskz_loadu_epi32(static_cast<__mmask16>(mask), p),
                              _mm512_maskz_loadu_epi32(static_cast<__mmask16>(mask >> 16), p + 16));
}

EDGE_AVX512BW inline __m512i from_squares_float(__m512i q, __m512 half_maxval) {
    const __m512 s = _mm512_mul_ps(_mm512_sqrt_ps(_mm512_cvtepi32_ps(q)),
                                   _mm512_set1_ps(kHalfInverseScaleFloat));
    return _mm512_cvttps_epi32(_mm512_min_ps(s, half_maxval));
}

// Stores the lanes of value in mask at p, by a plain store where mask holds
// all 16.
EDGE_AVX512BW inline void store(gray* p, __m512i value, std::uint32_t mask) {
    if (mask == 0xffffu) {
        _mm512_storeu_si512(p, value);
    } else {
        _mm512_mask_storeu_epi32(p, static_cast<__mmask16>(mask), value);
    }
}

EDGE_AVX512BW void narrow_row(const gray* above, const gray* current, const gray* below,
                              int cols, gray maxval, gray* out) {
    const __m512 half = _mm512_set1_ps(static_cast<float>(maxval) * 0.5f);
    const __m512i to_after = _mm512_loadu_si512(kNeighbours.after);
    const __m512i to_before = _mm512_loadu_si512(kNeighbours.before);
    __m512i any = _mm512_setzero_si512();  // every word loaded, or-ed
    auto load = [&](int x, std::uint32_t mask) EDGE_AVX512BW {
        const __m512i a = load_words(above + x, mask), m = load_words(current + x, mask),
                      b = load_words(below + x, mask);
        any = _mm512_ternarylogic_epi32(any, a, _mm512_or_si512(m, b), 0xfe);  // or
        return Columns{_mm512_add_epi16(_mm512_add_epi16(a, b), _mm512_add_epi16(m, m)),
                       _mm512_sub_epi16(b, a)};
    };
    auto emit = [&](int x, const Columns& before, const Columns& block, const Columns& after,
                    std::uint32_t mask) EDGE_AVX512BW {
        const __m512i gx = _mm512_sub_epi16(_mm512_permutex2var_epi16(block.v, to_after, after.v),
                                            _mm512_permutex2var_epi16(before.v, to_before, block.v));
        const __m512i gy = _mm512_add_epi16(
            _mm512_add_epi16(_mm512_permutex2var_epi16(before.d, to_before, block.d),
                             _mm512_permutex2var_epi16(block.d, to_after, after.d)),
            _mm512_add_epi16(block.d, block.d));
        const __m512i low = _mm512_unpacklo_epi16(gx, gy), high = _mm512_unpackhi_epi16(gx, gy);
        store(out + x, from_squares_float(_mm512_madd_epi16(low, low), half), mask & 0xffffu);
        store(out + x + 16, from_squares_float(_mm512_madd_epi16(high, high), half), mask >> 16);
    };
    in_aligned_blocks<kLanes>(cols, load, emit);
    const __m512i outside = _mm512_set1_epi16(static_cast<short>(~kMaxNarrowSample));
    if (_mm512_test_epi16_mask(any, outside) != 0) {
        edge_row_avx2_wide(above, current, below, cols, maxval, out);  // redo it exactly
    }
}

// The wide samples (maxval above 255), 16 columns per block in 32-bit
// lanes, exact while every sample is at most kMaxVectorSample; the
// neighbours come from shifting the vectors of the blocks (valignd).
constexpr int kWideLanes = 16;

// edge_simd::from_square_steps for 16 lanes; half_maxval is maxval / 2.
// Where e < maxval / 2, e + 1 is n or n + 1, so |sqrt(25 q) - 18 (e + 1)| <
// 18 and |25 q - 324 (e + 1)^2| < 18 * (5 sqrt(q) + 18 (e + 1)) < 2^25: the
// difference is exact in 32-bit lanes that wrap, however large 25 q is, and
// its sign settles the compare. Where e reaches maxval / 2 the compare does
// not matter: the result is maxval / 2 either way, so e is bounded only
// once, at the end (e itself stays below 2^17, as q < 2^37).
// The multipliers 25 and 324 come in as vectors: as constants, GCC spends
// three and five shifts and adds on them in place of one vpmulld each.
EDGE_AVX512BW inline __m512i from_squares_steps(__m512i gx, __m512i gy, __m512i half_maxval,
                                                __m512i times_25, __m512i times_324) {
    const __m512 x = _mm512_cvtepi32_ps(gx);
    const __m512 y = _mm512_cvtepi32_ps(gy);
    const __m512 q_single = _mm512_add_ps(_mm512_mul_ps(x, x), _mm512_mul_ps(y, y));
    const __m512 estimate = _mm512_sub_ps(
        _mm512_mul_ps(_mm512_sqrt_ps(q_single), _mm512_set1_ps(kHalfInverseScaleFloat)),
        _mm512_set1_ps(0.5f));
    const __m512i e = _mm512_cvttps_epi32(estimate);
    const __m512i q = _mm512_add_epi32(_mm512_mullo_epi32(gx, gx), _mm512_mullo_epi32(gy, gy));
    const __m512i next = _mm512_add_epi32(e, _mm512_set1_epi32(1));
    const __m512i difference = _mm512_sub_epi32(
        _mm512_mullo_epi32(q, times_25),
        _mm512_mullo_epi32(_mm512_mullo_epi32(next, next), times_324));
    const __mmask16 reached = _mm512_cmpge_epi32_mask(difference, _mm512_setzero_si512());
    return _mm512_min_epi32(_mm512_mask_mov_epi32(e, reached, next), half_maxval);
}

EDGE_AVX512BW void wide_row(const gray* above, const gray* current, const gray* below,
                            int cols, gray maxval, gray* out) {
    const __m512i half = _mm512_set1_epi32(static_cast<int>(maxval / 2));
    // Opaque to the optimizer, so that the multiplications stay vpmulld.
    __m512i times_25 = _mm512_set1_epi32(25), times_324 = _mm512_set1_epi32(324);
    __asm__("" : "+v"(times_25), "+v"(times_324));
    __m512i any = _mm512_setzero_si512();  // every sample loaded, or-ed
    auto load = [&](int x, std::uint32_t mask) EDGE_AVX512BW {
        __m512i a, m, b;
        if (mask == 0xffffu) {
            a = _mm512_loadu_si512(above + x);
            m = _mm512_loadu_si512(current + x);
            b = _mm512_loadu_si512(below + x);
        } else {
            const auto k = static_cast<__mmask16>(mask);
            a = _mm512_maskz_loadu_epi32(k, above + x);
            m = _mm512_maskz_loadu_epi32(k, current + x);
            b = _mm512_maskz_loadu_epi32(k, below + x);
        }
        any = _mm512_ternarylogic_epi32(any, a, _mm512_or_si512(m, b), 0xfe);  // or
        return Columns{_mm512_add_epi32(_mm512_add_epi32(a, b), _mm512_add_epi32(m, m)),
                       _mm512_sub_epi32(b, a)};
    };
    auto emit = [&](int x, const Columns& before, const Columns& block, const Columns& after,
                    std::uint32_t mask) EDGE_AVX512BW {
        const __m512i gx = _mm512_sub_epi32(_mm512_alignr_epi32(after.v, block.v, 1),
                                            _mm512_alignr_epi32(block.v, before.v, 15));
        const __m512i gy = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_alignr_epi32(block.d, before.d, 15),
                             _mm512_alignr_epi32(after.d, block.d, 1)),
            _mm512_add_epi32(block.d, block.d));
        store(out + x, from_squares_steps(gx, gy, half, times_25, times_324), mask);
    };
    in_aligned_blocks<kWideLanes>(cols, load, emit);
    const __m512i too_large = _mm512_set1_epi32(static_cast<int>(~kMaxVectorSample));
    if (_mm512_test_epi32_mask(any, too_large) != 0) {
        columns_scalar(above, current, below, 1, cols - 2, maxval, out);  // redo it exactly
    }
}

}  // namespace

EDGE_AVX512BW void edge_row_avx512bw(const gray* above, const gray* current,
                                     const gray* below, int cols, gray maxval,
                                     gray* out) {
    // Narrower rows than one step take edge_row_avx2.
    if (cols < kLanes + 2) {
        edge_row_avx2(above, current, below, cols, maxval, out);
        return;
    }
    if (maxval > kFloatMaxval) {
        wide_row(above, current, below, cols, maxval, out);
    } else {
        narrow_row(above, current, below, cols, maxval, out);
    }
}

}  // namespace edge_simd

// edge_row for AVX2. Rows of samples up to kMaxNarrowSample (every 8-bit
// image, and 16-bit ones up to maxval 8191) take 16-bit lanes, vertically
// first, in strips; larger samples take 32-bit lanes, in strips too. Rows
// narrower than kStripFrom columns take 32-bit lanes without strips, 8
// columns per step (see direct_row). The lanes compute
// from_square_float for maxval up to 255 and from_square_steps beyond (see
// edge_simd.h for the forms, their ranges and proofs): one single-precision
// square root and an exact compare per lane cost less than a double square
// root here.
//
// The 16-bit lanes: with v(x) = a[x] + 2 m[x] + b[x] and d(x) = b[x] - a[x]
// (a the row above, m the current row, b the row below),
//   gx(c) = v(c + 1) - v(c - 1),  gy(c) = d(c - 1) + 2 d(c) + d(c + 1).
// A strip of up to kStrip output columns takes two passes over a buffer
// that stays in L1. The first loads each sample of the three rows once,
// narrows it to a word with signed saturation, and stores (v, d) as a pair
// of words per column, in column order: packs_epi32 interleaves its two
// sources by 128-bit lane, and unpacking v and d per lane undoes that, so
// no step crosses a lane. The second loads the pairs of columns c - 1, c
// and c + 1 (unaligned), forms gx in the v word and gy in the d word (one
// sign change, one multiply, two adds) and q = gx*gx + gy*gy by one
// multiply-add per column, in 32-bit lanes in column order. Exact while every sample is at most 8191: then
// |gx|, |gy| <= 4 * 8191 = 32764 and q < 2^31. A larger sample, even one of
// 2^31 or more, saturates to a word outside 0 .. 8191 and is seen; the row
// is then redone in 32-bit lanes. Two passes rather than one, as the second
// would otherwise load pairs just stored by the first at other offsets,
// which store-to-load forwarding cannot serve.
#include <cstdint>

#include "edge_simd.h"
#include "x86_intrinsics.h"

#define EDGE_AVX2 CPU_TARGET(EDGE_AVX2_FEATURES)

namespace edge_simd {
namespace {

constexpr int kLanes = 8;

EDGE_AVX2 inline __m256i load(const gray* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

EDGE_AVX2 inline __m256i from_squares_float(__m256 q, __m256 half_maxval) {
    const __m256 s =
        _mm256_mul_ps(_mm256_sqrt_ps(q), _mm256_set1_ps(kHalfInverseScaleFloat));
    return _mm256_cvttps_epi32(_mm256_min_ps(s, half_maxval));
}

// from_square_steps for 8 lanes, given q = gx*gx + gy*gy in 32-bit lanes
// that wrap and q_single, q in single precision within 3 units in the last
// place (rounded once or twice). The estimate e of n = max{k : 324 k^2 <= 25
// q} is n or n - 1. Where e < maxval / 2, e + 1 is n or n + 1, so |25 q -
// 324 (e + 1)^2| < 18 * (5 sqrt(q) + 18 (e + 1)) < 2^25: the difference is
// exact in 32-bit lanes that wrap, however large 25 q is, and its sign
// settles the compare. Where e reaches maxval / 2 the compare does not
// matter, so e is bounded only once, at the end (it stays below 2^17, as q <
// 2^37). The multipliers 25 and 324 come in as vectors: as constants, GCC
// spends shifts and adds on them in place of one vpmulld each.
struct Steps {
    __m256i half, times_25, times_324;

    EDGE_AVX2 explicit Steps(gray maxval)
        : half(_mm256_set1_epi32(static_cast<int>(maxval / 2))),
          times_25(_mm256_set1_epi32(25)),
          times_324(_mm256_set1_epi32(324)) {
        // Opaque to the optimizer, so that the multiplications stay vpmulld.
        __asm__("" : "+x"(times_25), "+x"(times_324));
    }

    EDGE_AVX2 __m256i from_squares(__m256i q, __m256 q_single) const {
        const __m256 estimate = _mm256_sub_ps(
            _mm256_mul_ps(_mm256_sqrt_ps(q_single), _mm256_set1_ps(kHalfInverseScaleFloat)),
            _mm256_set1_ps(0.5f));
        const __m256i e = _mm256_cvttps_epi32(estimate);
        const __m256i next = _mm256_add_epi32(e, _mm256_set1_epi32(1));
        const __m256i difference =
            _mm256_sub_epi32(_mm256_mullo_epi32(q, times_25),
                             _mm256_mullo_epi32(_mm256_mullo_epi32(next, next), times_324));
        // e + 1 where difference >= 0, else e: its sign, all ones where it
        // is negative, added to e + 1. (A compare with -1 GCC makes a
        // minimum and a compare with 0, one instruction more.)
        return _mm256_min_epi32(_mm256_add_epi32(next, _mm256_srai_epi32(difference, 31)), half);
    }
};

// The 16-bit lanes (see the top of the file).

// Output columns per strip: the pairs of a strip take 4 bytes a column, 8 KiB.
constexpr int kStrip = 2048;
// The least number of output columns of a strip: two blocks of the first
// pass (pairs for 16 columns) and one of the second (8 outputs).
constexpr int kStripLeast = 16;

// Columns first .. first + count - 1 of the three rows as (v, d) pairs at
// pairs[0 .. count - 1], 16 columns per step, the last step overlapping the
// one before; count >= 16. Returns every word loaded, or-ed.
__attribute__((noinline)) EDGE_AVX2 __m256i strip_pairs(const gray* above, const gray* current,
                                                        const gray* below, int first, int count,
                                                        std::uint32_t* pairs) {
    __m256i any = _mm256_setzero_si256();
    auto step = [&](int i) EDGE_AVX2 {
        const int x = first + i;
        const __m256i a = _mm256_packs_epi32(load(above + x), load(above + x + 8));
        const __m256i m = _mm256_packs_epi32(load(current + x), load(current + x + 8));
        const __m256i b = _mm256_packs_epi32(load(below + x), load(below + x + 8));
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(a, m), b));
        const __m256i v = _mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(m, m));
        const __m256i d = _mm256_sub_epi16(b, a);
        auto* p = reinterpret_cast<__m256i*>(pairs + i);
        _mm256_storeu_si256(p, _mm256_unpacklo_epi16(v, d));
        _mm256_storeu_si256(p + 1, _mm256_unpackhi_epi16(v, d));
    };
    int i = 0;
    for (; i + 16 < count; i += 16) step(i);
    step(count - 16);
    return any;
}

// q = gx*gx + gy*gy of the 8 columns whose pairs begin at p[1]: p[0] .. p[9]
// are those of the columns before the first to after the last.
EDGE_AVX2 inline __m256i squares_from_pairs(const std::uint32_t* p) {
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    // In the v words gx = after - before, in the d words gy = after + before
    // + 2 centre: before's v words negated and its d words kept by one sign
    // change, centre's v words zeroed and its d words doubled by one
    // multiply. Every sum stays within a word: 0 <= v <= 4 * 8191 and |d| <=
    // 8191.
    const __m256i negate_v = _mm256_set1_epi32(0x0001ffff);  // words -1 (v), 1 (d)
    const __m256i double_d = _mm256_set1_epi32(0x00020000);  // words 0 (v), 2 (d)
    const __m256i g = _mm256_add_epi16(_mm256_add_epi16(after, _mm256_sign_epi16(before, negate_v)),
                                       _mm256_mullo_epi16(centre, double_d));
    return _mm256_madd_epi16(g, g);
}

// Outputs out[0 .. count - 1] from the pairs of their columns, pairs[0 ..
// count + 1], 8 per step, the last step overlapping the one before; count
// >= 8. finish(q, out) stores the 8 outputs of the squares q at out.
template <typename Finish>
EDGE_AVX2 inline void strip_outputs(const std::uint32_t* pairs, int count, gray* out,
                                    Finish finish) {
    int i = 0;
    for (; i + kLanes < count; i += kLanes) finish(squares_from_pairs(pairs + i), out + i);
    finish(squares_from_pairs(pairs + count - kLanes), out + count - kLanes);
}

__attribute__((noinline)) EDGE_AVX2 void strip_outputs_float(const std::uint32_t* pairs,
                                                             int count, gray maxval,
                                                             gray* out) {
    const __m256 half = _mm256_set1_ps(static_cast<float>(maxval) * 0.5f);
    strip_outputs(pairs, count, out, [half](__m256i q, gray* to) EDGE_AVX2 {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            from_squares_float(_mm256_cvtepi32_ps(q), half));
    });
}

// from_square_steps, for maxval 256 to 8191; q is exact here, below 2^31,
// and rounded once to float.
__attribute__((noinline)) EDGE_AVX2 void strip_outputs_steps(const std::uint32_t* pairs,
                                                             int count, gray maxval,
                                                             gray* out) {
    const Steps steps(maxval);
    strip_outputs(pairs, count, out, [&steps](__m256i q, gray* to) EDGE_AVX2 {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            steps.from_squares(q, _mm256_cvtepi32_ps(q)));
    });
}

// The strips of a row of cols >= kStripLeast + 2 columns: strip(c, count)
// for output columns c .. c + count - 1, kStrip of them, the last taking up
// to kStripLeast - 1 more rather than leave a shorter strip after it.
template <typename Strip>
EDGE_AVX2 inline void in_strips(int cols, Strip strip) {
    for (int c = 1; c < cols - 1;) {
        const int left = cols - 1 - c;
        const int count = left - kStrip < kStripLeast ? left : kStrip;
        strip(c, count);
        c += count;
    }
}

// A strip's buffer of 32-bit values, one for each column of the strip and
// its two neighbours, aligned by hand: GCC for Windows does not align the
// stack beyond 16 bytes, and would then take alignas(32) at its word in
// aligned moves.
struct StripBuffer {
    std::uint32_t space[kStrip + kStripLeast + 2 + 7];
    std::uint32_t* values() {
        const auto past = reinterpret_cast<std::uintptr_t>(space) % 32;  // a multiple of 4
        return space + (32 - past) % 32 / sizeof(std::uint32_t);
    }
};

// The row in 16-bit lanes, cols >= kStripLeast + 2 and maxval <= 8191;
// false if a sample is too large for them (the outputs are then wrong).
EDGE_AVX2 bool narrow_row(const gray* above, const gray* current, const gray* below, int cols,
                          gray maxval, gray* out) {
    StripBuffer buffer;
    std::uint32_t* pairs = buffer.values();
    __m256i any = _mm256_setzero_si256();
    in_strips(cols, [&](int c, int count) EDGE_AVX2 {
        any = _mm256_or_si256(any, strip_pairs(above, current, below, c - 1, count + 2, pairs));
        if (maxval <= kFloatMaxval) {
            strip_outputs_float(pairs, count, maxval, out + c);
        } else {
            strip_outputs_steps(pairs, count, maxval, out + c);
        }
    });
    const __m256i outside = _mm256_set1_epi16(static_cast<short>(~kMaxNarrowSample));
    return _mm256_testz_si256(any, outside) != 0;
}

// The 32-bit lanes in strips: the first pass stores v and d of each column
// as 32-bit rows, the second forms gx and gy from them.

// v and d of columns first .. first + count - 1 at v[0 ..] and d[0 ..], 8
// columns per step, the last step overlapping the one before; count >= 8.
// Returns every sample loaded, or-ed.
__attribute__((noinline)) EDGE_AVX2 __m256i strip_columns(const gray* above, const gray* current,
                                                          const gray* below, int first, int count,
                                                          std::uint32_t* v, std::uint32_t* d) {
    __m256i any = _mm256_setzero_si256();
    auto step = [&](int i) EDGE_AVX2 {
        const int x = first + i;
        const __m256i a = load(above + x), m = load(current + x), b = load(below + x);
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(a, m), b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i),
                            _mm256_add_epi32(_mm256_add_epi32(a, b), _mm256_add_epi32(m, m)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_sub_epi32(b, a));
    };
    int i = 0;
    for (; i + kLanes < count; i += kLanes) step(i);
    step(count - kLanes);
    return any;
}

// Outputs out[0 .. count - 1] from v and d of their columns, v[0 .. count +
// 1] and d[0 .. count + 1], 8 per step, the last step overlapping the one
// before; count >= 8. finish(gx, gy) gives the 8 outputs.
template <typename Finish>
EDGE_AVX2 inline void strip_outputs_wide(const std::uint32_t* v, const std::uint32_t* d,
                                         int count, gray* out, Finish finish) {
    auto step = [&](int i) EDGE_AVX2 {
        const __m256i gx = _mm256_sub_epi32(load(v + i + 2), load(v + i));
        const __m256i centre = load(d + i + 1);
        const __m256i gy = _mm256_add_epi32(_mm256_add_epi32(load(d + i), load(d + i + 2)),
                                            _mm256_add_epi32(centre, centre));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), finish(gx, gy));
    };
    int i = 0;
    for (; i + kLanes < count; i += kLanes) step(i);
    step(count - kLanes);
}

// gx, gy exact in float (|gx|, |gy| <= 4 * 65535), q = gx*gx + gy*gy exact
// below 2^24 and at least 2^24 beyond, which from_square_float clamps.
EDGE_AVX2 inline __m256i float_outputs(__m256i gx, __m256i gy, __m256 half) {
    const __m256 x = _mm256_cvtepi32_ps(gx);
    const __m256 y = _mm256_cvtepi32_ps(gy);
    return from_squares_float(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)), half);
}

// gx*gx + gy*gy rounded twice in float, and wrapping in integers.
EDGE_AVX2 inline __m256i steps_outputs(__m256i gx, __m256i gy, const Steps& steps) {
    const __m256 x = _mm256_cvtepi32_ps(gx);
    const __m256 y = _mm256_cvtepi32_ps(gy);
    return steps.from_squares(
        _mm256_add_epi32(_mm256_mullo_epi32(gx, gx), _mm256_mullo_epi32(gy, gy)),
        _mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)));
}

__attribute__((noinline)) EDGE_AVX2 void strip_outputs_wide_float(const std::uint32_t* v,
                                                                  const std::uint32_t* d,
                                                                  int count, gray maxval,
                                                                  gray* out) {
    const __m256 half = _mm256_set1_ps(static_cast<float>(maxval) * 0.5f);
    strip_outputs_wide(v, d, count, out, [half](__m256i gx, __m256i gy) EDGE_AVX2 {
        return float_outputs(gx, gy, half);
    });
}

__attribute__((noinline)) EDGE_AVX2 void strip_outputs_wide_steps(const std::uint32_t* v,
                                                                  const std::uint32_t* d,
                                                                  int count, gray maxval,
                                                                  gray* out) {
    const Steps steps(maxval);
    strip_outputs_wide(v, d, count, out, [&steps](__m256i gx, __m256i gy) EDGE_AVX2 {
        return steps_outputs(gx, gy, steps);
    });
}

// The row in 32-bit lanes, cols >= kStripLeast + 2; false if a sample is
// above kMaxVectorSample (the outputs are then wrong).
EDGE_AVX2 bool wide_row(const gray* above, const gray* current, const gray* below, int cols,
                        gray maxval, gray* out) {
    StripBuffer v_buffer, d_buffer;
    std::uint32_t* v = v_buffer.values();
    std::uint32_t* d = d_buffer.values();
    __m256i any = _mm256_setzero_si256();
    in_strips(cols, [&](int c, int count) EDGE_AVX2 {
        any = _mm256_or_si256(any, strip_columns(above, current, below, c - 1, count + 2, v, d));
        if (maxval <= kFloatMaxval) {
            strip_outputs_wide_float(v, d, count, maxval, out + c);
        } else {
            strip_outputs_wide_steps(v, d, count, maxval, out + c);
        }
    });
    const __m256i too_large = _mm256_set1_epi32(static_cast<int>(~kMaxVectorSample));
    return _mm256_testz_si256(any, too_large) != 0;
}

// Rows narrower than this take 32-bit lanes directly, 8 columns per step
// with the neighbours loaded unaligned and no buffer: there, the strips'
// two calls and their buffer cost more than their passes save. Measured on
// a Zen 3, rows of 8-bit samples: at 33 columns 70 fewer instructions a row
// than in strips, from 36 to 63 columns 7 to 49 fewer, at 64 even in time,
// at 96 columns 34 more.
constexpr int kStripFrom = 64;
static_assert(kStripFrom >= kStripLeast + 2, "a strip takes at least kStripLeast columns");

// Outputs out[1 .. cols - 2] in 32-bit lanes, 8 columns per step, cols >=
// 10; finish(gx, gy) gives the 8 outputs. The last block ends at column cols
// - 2 and may overlap the one before: it writes the same values again.
// Returns every sample loaded, or-ed.
template <typename Finish>
EDGE_AVX2 inline __m256i direct_blocks(const gray* above, const gray* current,
                                       const gray* below, int cols, gray* out, Finish finish) {
    __m256i any = _mm256_setzero_si256();
    // Block c .. c + 7 reads columns c - 1 .. c + 8 <= cols - 1.
    auto block = [&](int c) EDGE_AVX2 {
        const __m256i a0 = load(above + c - 1), a1 = load(above + c),
                      a2 = load(above + c + 1);
        const __m256i m0 = load(current + c - 1), m2 = load(current + c + 1);
        const __m256i b0 = load(below + c - 1), b1 = load(below + c),
                      b2 = load(below + c + 1);
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(a0, a2),
                                                   _mm256_or_si256(b0, b2)));
        any = _mm256_or_si256(any, _mm256_or_si256(m0, m2));

        const __m256i gx = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_sub_epi32(a2, a0), _mm256_sub_epi32(b2, b0)),
            _mm256_slli_epi32(_mm256_sub_epi32(m2, m0), 1));
        const __m256i bottom =
            _mm256_add_epi32(_mm256_add_epi32(b0, b2), _mm256_slli_epi32(b1, 1));
        const __m256i top =
            _mm256_add_epi32(_mm256_add_epi32(a0, a2), _mm256_slli_epi32(a1, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c),
                            finish(gx, _mm256_sub_epi32(bottom, top)));
    };
    const int last = cols - 1 - kLanes;
    for (int c = 1; c < last; c += kLanes) block(c);
    block(last);
    return any;
}

// The row in 32-bit lanes without strips; rows narrower than a block (10
// columns), and a row with a sample above kMaxVectorSample, are left to
// the scalar code.
__attribute__((noinline)) EDGE_AVX2 void direct_row(const gray* above, const gray* current,
                                                    const gray* below, int cols, gray maxval,
                                                    gray* out) {
    if (cols >= kLanes + 2) {
        __m256i any;
        if (maxval <= kFloatMaxval) {
            const __m256 half = _mm256_set1_ps(static_cast<float>(maxval) * 0.5f);
            any = direct_blocks(above, current, below, cols, out,
                                [half](__m256i gx, __m256i gy)
                                    EDGE_AVX2 { return float_outputs(gx, gy, half); });
        } else {
            const Steps steps(maxval);
            any = direct_blocks(above, current, below, cols, out,
                                [&steps](__m256i gx, __m256i gy)
                                    EDGE_AVX2 { return steps_outputs(gx, gy, steps); });
        }
        const __m256i too_large = _mm256_set1_epi32(static_cast<int>(~kMaxVectorSample));
        if (_mm256_testz_si256(any, too_large)) return;
    }
    columns_scalar(above, current, below, 1, cols - 2, maxval, out);  // exactly
}

// The rows of kStripFrom columns or more, in 32-bit lanes, in strips.
__attribute__((noinline)) EDGE_AVX2 void wide_strips(const gray* above, const gray* current,
                                                     const gray* below, int cols, gray maxval,
                                                     gray* out) {
    if (!wide_row(above, current, below, cols, maxval, out)) {
        columns_scalar(above, current, below, 1, cols - 2, maxval, out);  // redo it exactly
    }
}

// The rows of kStripFrom columns or more, in 16-bit lanes where they hold.
__attribute__((noinline)) EDGE_AVX2 void strips(const gray* above, const gray* current,
                                                const gray* below, int cols, gray maxval,
                                                gray* out) {
    if (maxval > kMaxNarrowSample || !narrow_row(above, current, below, cols, maxval, out)) {
        wide_strips(above, current, below, cols, maxval, out);
    }
}

}  // namespace

// Narrow rows directly, others in strips; the branch before either call,
// so that a narrow row spends no register saves here.
EDGE_AVX2 void edge_row_avx2_wide(const gray* above, const gray* current,
                                  const gray* below, int cols, gray maxval, gray* out) {
    if (cols < kStripFrom) {
        direct_row(above, current, below, cols, maxval, out);
    } else {
        wide_strips(above, current, below, cols, maxval, out);
    }
}

EDGE_AVX2 void edge_row_avx2(const gray* above, const gray* current,
                             const gray* below, int cols, gray maxval, gray* out) {
    if (cols < kStripFrom) {
        direct_row(above, current, below, cols, maxval, out);
    } else {
        strips(above, current, below, cols, maxval, out);
    }
}

}  // namespace edge_simd

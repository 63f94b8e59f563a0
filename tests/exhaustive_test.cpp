// Proofs that the cheaper forms the vector kernels compute (edge_simd.h)
// give the output of edge_from_square, the statement of the arithmetic, for
// every q = gx*gx + gy*gy that can reach them and every maxval they serve.
//
// Both sides are non-decreasing in q: square root, multiplication and
// division by a positive constant, min and truncation are each monotone
// under IEEE rounding. So an output is fixed by the positions of its steps,
// and checking that the steps fall on the same q is checking every q.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "edge_paths.h"
#include "edge_simd.h"
#include "exhaustive_steps.h"


namespace {

using edge_simd::from_square_double;
using edge_simd::from_square_float;

// Single precision, maxval 1 to 255: every q up to 2 * 512 * 512, literally,
// for every maxval. Beyond 512 * 512 both forms are clamped (checked here
// too), and neither falls as q grows, so this covers all larger q.
TEST(ExhaustiveFloat, EveryQAndMaxvalUpTo255) {
    constexpr std::uint32_t kLast = 2 * 512 * 512;
    for (gray maxval = 1; maxval <= edge_simd::kFloatMaxval; ++maxval) {
        const float half = static_cast<float>(maxval) * 0.5f;
        std::uint32_t bad = 0, first_bad = 0;
        for (std::uint32_t q = 0; q <= kLast; ++q) {
            if (from_square_float(static_cast<float>(q), half) !=
                edge_from_square(q, maxval)) {
                if (bad++ == 0) first_bad = q;
            }
        }
        ASSERT_EQ(bad, 0u) << "maxval " << maxval << ", first at q = " << first_bad;
        EXPECT_EQ(edge_from_square(512 * 512, maxval), maxval / 2);
        EXPECT_EQ(from_square_float(512.0f * 512.0f, half), maxval / 2);
    }
}

// Double precision with the reciprocal, maxval up to 65535. The output for
// maxval M is min(output for 65535, M / 2) on both sides (trunc(min(t, M) *
// 0.5) = min(trunc(t * 0.5), trunc(M * 0.5)), as trunc and halving are
// monotone), so equal steps up to 32767 prove every maxval; the per-maxval
// checks around each clamping point test that identity as well.
TEST(ExhaustiveDouble, SameStepsForEveryOutputValue) {
    const auto at = thresholds();
    for (gray j = 1; j <= 32767; ++j) {
        ASSERT_LT(from_square_double(double(at[j] - 1), 32767.5), j) << "q " << at[j] - 1;
        ASSERT_GE(from_square_double(double(at[j]), 32767.5), j) << "q " << at[j];
    }
    EXPECT_EQ(from_square_double(double(at[32767]) * 64, 32767.5), 32767u);

    for (gray maxval = 1; maxval <= 65535; ++maxval) {
        const double half = double(maxval) * 0.5;
        const double clamp = std::ceil((1.8 * maxval) * (1.8 * maxval));
        const std::uint64_t step = at[std::max<gray>(maxval / 2, 1)];
        for (std::uint64_t q : {step - 1, step, step + 1,
                                static_cast<std::uint64_t>(clamp) - 1,
                                static_cast<std::uint64_t>(clamp),
                                static_cast<std::uint64_t>(clamp) + 1}) {
            ASSERT_EQ(from_square_double(double(q), half), edge_from_square(double(q), maxval))
                << "maxval " << maxval << ", q " << q;
        }
    }
}

// The steps form (maxval above 255 in the AVX-512 kernel). Its steps, the
// least q with 25 q >= 324 j^2, are those of edge_from_square for every j,
// so n = max{k : 324 k^2 <= 25 q} is edge_from_square's output for maxval
// 65535 (up to 32767; both clamp beyond), and min(n, M / 2) its output for
// maxval M as above. The estimate e must be n or n - 1 for every q. It is
// non-decreasing in the float it is given, so it suffices that it is at
// least j - 1 at the lowest float that q = threshold[j] can round to, and at
// most j at the highest float that q = threshold[j + 1] - 1 can round to.
// gx*gx + gy*gy in float, with its two roundings, lies within two units in
// the last place of q; three are allowed here.
TEST(ExhaustiveSteps, SameStepsAndAnEstimateOneBelowAtWorst) {
    const auto at = thresholds();
    for (std::size_t j = 1; j <= 32767; ++j) {
        const std::uint64_t k = j;  // 324 k^2 needs 39 bits
        ASSERT_EQ(at[j], (324 * k * k + 24) / 25) << "step " << j;
    }
    auto lowest = [](std::uint64_t q) {
        float f = static_cast<float>(q);
        for (int i = 0; i < 3; ++i) f = std::nextafter(f, 0.0f);
        return f;
    };
    auto highest = [](std::uint64_t q) {
        float f = static_cast<float>(q);
        for (int i = 0; i < 3; ++i) f = std::nextafter(f, INFINITY);
        return f;
    };
    EXPECT_EQ(edge_simd::steps_estimate(0.0f), 0);
    for (std::size_t j = 0; j <= 32767; ++j) {
        const int n = static_cast<int>(j);
        if (j > 0) {
            ASSERT_GE(edge_simd::steps_estimate(lowest(at[j])), n - 1) << "step " << j;
        }
        if (j < 32767) {
            ASSERT_LE(edge_simd::steps_estimate(highest(at[j + 1] - 1)), n) << "step " << j;
        }
    }

    // The scalar statement of the form, at each step and around each
    // clamping point, with q rounded to float in both directions.
    for (gray maxval = 256; maxval <= 65535; ++maxval) {
        const auto clamp = static_cast<std::uint64_t>(std::ceil((1.8 * maxval) * (1.8 * maxval)));
        const std::uint64_t step = at[maxval / 2];
        for (std::uint64_t q : {step - 1, step, step + 1, clamp - 1, clamp, clamp + 1,
                                std::uint64_t{4 * 65535} * (4 * 65535) * 2}) {
            const gray want = edge_from_square(double(q), maxval);
            ASSERT_EQ(edge_simd::from_square_steps(q, lowest(q), maxval), want)
                << "maxval " << maxval << ", q " << q;
            ASSERT_EQ(edge_simd::from_square_steps(q, highest(q), maxval), want)
                << "maxval " << maxval << ", q " << q;
        }
    }
}

}  // namespace

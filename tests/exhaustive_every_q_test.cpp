// The proof of the double form with the reciprocal (exhaustive_test.cpp,
// ExhaustiveDouble) the slow way: every q up to the last step, each
// compared. Minutes on two cores: CTest runs it only by its label,
// exhaustive (ctest -L exhaustive), as .ci/run does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "edge_paths.h"
#include "edge_simd.h"
#include "exhaustive_steps.h"

namespace {

using edge_simd::from_square_double;

TEST(ExhaustiveDoubleEveryQ, EveryQUpToTheLastStep) {
    const std::uint64_t last = thresholds()[32767];
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::uint64_t> bad(workers, 0);
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            for (std::uint64_t q = w; q <= last; q += workers) {
                const double t = double(q);
                if (from_square_double(t, 32767.5) != edge_from_square(t, 65535)) ++bad[w];
            }
        });
    }
    for (auto& t : pool) t.join();
    for (unsigned w = 0; w < workers; ++w) EXPECT_EQ(bad[w], 0u);
}

}  // namespace

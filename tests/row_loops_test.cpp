// Every implementation of the raw row loops that this processor runs,
// against the loops written out here: widening bytes and most significant
// first pairs to samples, narrowing samples back (keeping the low 8 or 16
// bits) with the or of the samples, and that or alone. Every length from 0
// past several vectors and unrolled steps, and a long one; samples with
// high bits set, so that a narrowing that saturates, or an or that misses
// lanes, shows.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/not_run.h"
#include "testing.h"

namespace vorlim {
// GoogleTest names an entry by its name, not its bytes.
void PrintTo(const RowLoops& loops, std::ostream* os) { *os << loops.name; }
}  // namespace vorlim

namespace {

using vorlim::RowLoops;

class RowLoopsPath : public ::testing::TestWithParam<RowLoops> {
protected:
    void SetUp() override {
        const std::string why = testing_skip::unless_runs(GetParam(), "row loops");
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

std::vector<std::size_t> lengths() {
    std::vector<std::size_t> n;
    for (std::size_t i = 0; i <= 200; ++i) n.push_back(i);
    n.push_back(16001);
    return n;
}

TEST_P(RowLoopsPath, WidenAsWritten) {
    const RowLoops& loops = GetParam();
    std::mt19937 rng(1);
    for (std::size_t n : lengths()) {
        std::vector<unsigned char> bytes(2 * n + 1);
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
        std::vector<gray> want(n + 1, 0xdeadbeef), got(n + 1, 0xdeadbeef);
        for (std::size_t i = 0; i < n; ++i) want[i] = bytes[i];
        loops.widen_bytes(bytes.data(), got.data(), n);
        ASSERT_EQ(got, want) << "bytes, " << n << " samples";
        for (std::size_t i = 0; i < n; ++i) want[i] = gray{bytes[2 * i]} << 8 | bytes[2 * i + 1];
        loops.widen_pairs(bytes.data(), got.data(), n);
        ASSERT_EQ(got, want) << "pairs, " << n << " samples";
    }
}

TEST_P(RowLoopsPath, NarrowKeepsTheLowBitsAndOrsTheSamples) {
    const RowLoops& loops = GetParam();
    std::mt19937 rng(2);
    for (std::size_t n : lengths()) {
        for (const gray top : {0xffu, 0xffffu, 0xffffffffu}) {
            std::vector<gray> row(n);
            for (auto& v : row) v = static_cast<gray>(rng() % (std::uint64_t{top} + 1));
            // One sample with a high bit of its own, anywhere, for the or.
            if (n > 0) row[rng() % n] |= top == 0xff ? 0x80 : 0x10000;
            gray all = 0;
            std::vector<unsigned char> want_bytes(n + 1, 0xa5), want_pairs(2 * n + 1, 0xa5);
            for (std::size_t i = 0; i < n; ++i) {
                all |= row[i];
                want_bytes[i] = static_cast<unsigned char>(row[i]);
                want_pairs[2 * i] = static_cast<unsigned char>(row[i] >> 8);
                want_pairs[2 * i + 1] = static_cast<unsigned char>(row[i]);
            }
            std::vector<unsigned char> bytes(n + 1, 0xa5), pairs(2 * n + 1, 0xa5);
            const std::string what = std::to_string(n) + " samples up to " + std::to_string(top);
            EXPECT_EQ(loops.narrow_to_bytes(row.data(), bytes.data(), n), all) << what;
            EXPECT_EQ(bytes, want_bytes) << what;
            EXPECT_EQ(loops.narrow_to_pairs(row.data(), pairs.data(), n), all) << what;
            EXPECT_EQ(pairs, want_pairs) << what;
            ASSERT_EQ(loops.or_samples(row.data(), n), all) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, RowLoopsPath,
                         ::testing::ValuesIn(vorlim::g_row_loops.begin(),
                                             vorlim::g_row_loops.end()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

// Every implementation of edge_row, the scalar row included, against the
// definition computed over the three rows as an image (naive_edges), sample
// for sample: random rows of every width up to 4200 and many maxvals, samples
// above maxval and past the range of each path's lanes at every edge of its
// blocks and strips, every pair of gradients (gx, gy) up to the clamping
// point of 8-bit images, every gradient of 13-bit samples in each direction,
// and every horizontal gradient of 16-bit samples. A path this processor
// lacks is skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "edge_paths.h"
#include "support/not_run.h"
#include "support/pgm.h"
#include "testing.h"

// GoogleTest names an entry by its name, not its bytes.
void PrintTo(const EdgePath& path, std::ostream* os) { *os << path.name; }

namespace {

constexpr gray kSentinel = 0xdeadbeef;  // in out[0] and out[cols - 1]

struct Rows {
    std::vector<gray> above, current, below;
};

// Runs path on the rows and compares every column with the definition,
// including the two border columns that it may not write.
void expect_same_as_reference(EdgeRowFn path, const Rows& rows, gray maxval,
                              const std::string& what) {
    const auto cols = static_cast<int>(rows.above.size());
    testing_pgm::Image image{cols, 3, maxval, rows.above};
    image.samples.insert(image.samples.end(), rows.current.begin(), rows.current.end());
    image.samples.insert(image.samples.end(), rows.below.begin(), rows.below.end());
    const testing_pgm::Image edges = testing_pgm::naive_edges(image);
    std::vector<gray> got(rows.above.size(), kSentinel);
    path(rows.above.data(), rows.current.data(), rows.below.data(), cols, maxval,
         got.data());
    for (int c = 0; c < cols; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const gray want = c == 0 || c == cols - 1 ? kSentinel : edges.at(1, c);
        if (got[i] != want) {
            FAIL() << what << ": column " << c << " of " << cols << ", maxval "
                   << maxval << ": got " << got[i] << ", want " << want
                   << " (above " << rows.above[i] << ", current " << rows.current[i]
                   << ", below " << rows.below[i] << ")";
        }
    }
}

// How the samples of a random row are drawn.
enum class Samples { uniform, extremes, above_maxval, huge };

Rows random_rows(int cols, gray maxval, Samples kind, std::mt19937& rng) {
    const gray top = kind == Samples::above_maxval ? 65535 : maxval;
    std::uniform_int_distribution<gray> any(0, top);
    std::uniform_int_distribution<int> pick(0, 99);
    auto sample = [&]() -> gray {
        switch (kind) {
            case Samples::extremes: return pick(rng) < 50 ? 0 : maxval;
            case Samples::huge:
                // Mostly ordinary, with samples that only plain input can carry.
                if (pick(rng) < 3) return 0xffffffffu - any(rng);
                return any(rng);
            case Samples::uniform:
            case Samples::above_maxval: break;
        }
        return any(rng);
    };
    Rows rows;
    for (auto* row : {&rows.above, &rows.current, &rows.below}) {
        row->resize(static_cast<std::size_t>(cols));
        for (auto& v : *row) v = sample();
    }
    return rows;
}

class KernelPath : public ::testing::TestWithParam<EdgePath> {
protected:
    void SetUp() override {
        const std::string why = testing_skip::unless_runs(GetParam(), "kernel");
        if (!why.empty()) GTEST_SKIP() << why;
        path_ = GetParam().row;
    }
    EdgeRowFn path_ = nullptr;
};

TEST_P(KernelPath, RandomRowsOfEveryWidthAndMaxval) {
    std::mt19937 rng(12345);
    std::vector<int> widths;
    for (int w = 3; w <= 70; ++w) widths.push_back(w);
    for (int w : {127, 128, 129, 1000, 4099, 16001}) widths.push_back(w);
    const struct {
        Samples kind;
        const char* name;
    } kinds[] = {{Samples::uniform, "uniform"},
                 {Samples::extremes, "0 or maxval"},
                 {Samples::above_maxval, "up to 65535"},
                 {Samples::huge, "some above 65535"}};
    for (gray maxval : {1u, 255u, 256u, 1023u, 65535u}) {
        for (const auto& kind : kinds) {
            for (int cols : widths) {
                for (int trial = 0; trial < 3; ++trial) {
                    expect_same_as_reference(path_, random_rows(cols, maxval, kind.kind, rng),
                                             maxval, kind.name);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Every width from 3 to 4200 (the AVX2 kernel's strips of 2048 columns,
// the shorter strip it leaves or merges at the end, and every tail of its
// blocks of 8 and 16 columns and of avx512bw's 16 and 32), and 16000, for
// the maxval of each loop: single precision (255), the steps form in 16-bit
// lanes (4095) and in 32-bit lanes (65535).
TEST_P(KernelPath, EveryWidthUpTo4200) {
    std::mt19937 rng(2048);
    std::vector<int> widths;
    for (int w = 3; w <= 4200; ++w) widths.push_back(w);
    widths.push_back(16000);
    for (gray maxval : {255u, 4095u, 65535u}) {
        for (int cols : widths) {
            expect_same_as_reference(path_, random_rows(cols, maxval, Samples::uniform, rng),
                                     maxval, "uniform");
            if (HasFatalFailure()) return;
        }
    }
}

// One sample past the range of a path's lanes anywhere in the three rows,
// even in a border column, sends the row to an exact fallback: 8192 is past
// the 16-bit lanes of avx512bw and avx2, 65536 past the 32-bit lanes, and 2^31 + 12345
// is negative as a signed 32-bit lane. The columns are the row's ends, the
// edges of the blocks avx512bw works in (32 columns, 16 for wide samples)
// and a few between. The other samples alternate between 0 and 8191, the
// largest gradients the 16-bit lanes take. "Row" 3 puts the sample in all
// three rows of zeros, so that gx = 4 * 16383 would wrap around to -4 in
// 16-bit lanes.
TEST_P(KernelPath, OneSampleTooLargeAnywhere) {
    const int cols = 100;
    for (gray large : {8192u, 16383u, 65536u, 0x80000000u + 12345u}) {
        for (int row = 0; row < 4; ++row) {
            for (int c : {0, 1, 2, 15, 16, 17, 31, 32, 33, 50, 63, 64, 65, 66, 97, 98, 99}) {
                Rows rows;
                for (int i = 0; i < cols; ++i) {
                    const gray v = (i / 2 + row) % 2 == 0 || row == 3 ? 0u : 8191u;
                    rows.above.push_back(v);
                    rows.current.push_back(row == 3 ? 0u : 8191u - v);
                    rows.below.push_back(i % 3 == 0 && row != 3 ? 8191u : 0u);
                }
                std::vector<gray>* rs[] = {&rows.above, &rows.current, &rows.below};
                for (int r = 0; r < 3; ++r) {
                    if (r == row || row == 3) (*rs[r])[static_cast<std::size_t>(c)] = large;
                }
                for (gray maxval : {1u, 255u, 65535u}) {
                    expect_same_as_reference(path_, rows, maxval,
                                             "sample " + std::to_string(large) + " in row " +
                                                 std::to_string(row) + " column " +
                                                 std::to_string(c));
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The same at the edges of the AVX2 kernel's strips (2048 columns: its
// first strip ends at column 2048, the second at 4096, and a last strip of
// fewer than 16 columns is merged into the one before) and of its blocks (8
// and 16 columns, the last overlapping the one before), in rows of the
// widths where those edges fall differently, on both sides of the width
// from which it takes strips (64), for each maxval class.
TEST_P(KernelPath, OneSampleTooLargeAtTheStripEdges) {
    for (int cols :
         {18, 19, 25, 33, 34, 63, 64, 65, 2050, 2051, 2065, 2066, 2067, 4113, 4114, 4200}) {
        std::vector<int> columns;
        for (int c : {0, 1, 2, 7, 8, 9, 15, 16, 17, 18, 2046, 2047, 2048, 2049, 2050, 2051,
                      4095, 4096, 4097, 4098}) {
            if (c < cols) columns.push_back(c);
        }
        for (int c = cols - 17; c < cols; ++c) {
            if (c > 18) columns.push_back(c);
        }
        for (gray large : {8192u, 65536u, 0x80000000u + 12345u}) {
            for (int c : columns) {
                for (int r = 0; r < 3; ++r) {
                    Rows rows;
                    for (int i = 0; i < cols; ++i) {
                        rows.above.push_back(i % 2 == 0 ? 0u : 8191u);
                        rows.current.push_back(i % 4 < 2 ? 8191u : 0u);
                        rows.below.push_back(i % 3 == 0 ? 8191u : 0u);
                    }
                    std::vector<gray>* rs[] = {&rows.above, &rows.current, &rows.below};
                    (*rs[r])[static_cast<std::size_t>(c)] = large;
                    for (gray maxval : {255u, 4095u, 8191u, 65535u}) {
                        expect_same_as_reference(path_, rows, maxval,
                                                 "sample " + std::to_string(large) + " in row " +
                                                     std::to_string(r) + " column " +
                                                     std::to_string(c));
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

// The same in the narrowest rows, which a path may take in a vector tail or
// in one partial block rather than whole blocks: a sample past the lanes'
// range in every position of every row, the centre column of a 3-wide row
// included (it is read only by gy, with weight 2).
TEST_P(KernelPath, OneSampleTooLargeInNarrowRows) {
    for (int cols = 3; cols <= 9; ++cols) {
        for (gray large : {65536u, 0x80000000u + 12345u, 0xffffffffu}) {
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < cols; ++c) {
                    const auto n = static_cast<std::size_t>(cols);
                    Rows rows{std::vector<gray>(n, 200u), std::vector<gray>(n, 7u),
                              std::vector<gray>(n, 0u)};
                    std::vector<gray>* rs[] = {&rows.above, &rows.current, &rows.below};
                    (*rs[r])[static_cast<std::size_t>(c)] = large;
                    for (gray maxval : {255u, 65535u}) {
                        expect_same_as_reference(path_, rows, maxval,
                                                 "sample " + std::to_string(large) + " in row " +
                                                     std::to_string(r) + " column " +
                                                     std::to_string(c));
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

// Every reachable (gx, gy) with |gx|, |gy| <= 520 (gx and gy always have the
// same parity), past the point where 8-bit images clamp, each as its own
// pixel: pixel 3i + 1 sees a = (B, B, B + u), m = (B, B, B), b = (B, B, B + w),
// so gx = u + w and gy = w - u.
TEST_P(KernelPath, EveryGradientPairUpToTheClampingPoint) {
    constexpr int kLimit = 520;
    constexpr gray kBase = 2048;
    Rows rows;
    for (int gx = -kLimit; gx <= kLimit; ++gx) {
        for (int gy = -kLimit; gy <= kLimit; ++gy) {
            if ((gx - gy) % 2 != 0) continue;
            const auto u = static_cast<gray>(static_cast<int>(kBase) + (gx - gy) / 2);
            const auto w = static_cast<gray>(static_cast<int>(kBase) + (gx + gy) / 2);
            rows.above.insert(rows.above.end(), {kBase, kBase, u});
            rows.current.insert(rows.current.end(), {kBase, kBase, kBase});
            rows.below.insert(rows.below.end(), {kBase, kBase, w});
        }
    }
    for (gray maxval : {1u, 2u, 3u, 100u, 127u, 128u, 254u, 255u, 256u, 1023u, 4095u, 8191u,
                        8192u, 65535u}) {
        expect_same_as_reference(path_, rows, maxval, "gradient pairs");
    }
}

// Every gx from 0 to 4 * 8191 with gy from -2 to 2, and every gy from 0 to
// 4 * 8191 with gx from -2 to 2, each as its own pixel, from samples of at
// most 8191, which the AVX2 kernel takes in 16-bit lanes at every maxval up
// to 8191: q runs through every step of those outputs, and each gradient
// through its whole range in the word it has there. For gx, pixel 3i + 1
// sees a = (0, 0, x), m = (0, 0, y), b = (0, 0, z); for gy, a = m = (0, 0,
// 0), b = (z, y, x): with x + 2y + z the large gradient and z - x the small.
TEST_P(KernelPath, EveryLargeGradientOf13BitSamples) {
    constexpr int kMax = 8191;
    for (bool vertical : {false, true}) {
        Rows rows;
        for (int large = 0; large <= 4 * kMax; ++large) {
            for (int small = -2; small <= 2; ++small) {
                if ((large - small) % 2 != 0) continue;
                // x + z = large - 2y and z - x = small, every sample in 0 .. kMax.
                int y = (large - std::abs(small)) / 4;
                if ((large - 2 * y - small) % 2 != 0) --y;
                const int x = (large - 2 * y - small) / 2, z = x + small;
                if (y < 0 || x < 0 || z < 0 || x > kMax || y > kMax || z > kMax) continue;
                const auto sx = static_cast<gray>(x), sy = static_cast<gray>(y),
                           sz = static_cast<gray>(z);
                if (vertical) {
                    rows.above.insert(rows.above.end(), {0, 0, 0});
                    rows.current.insert(rows.current.end(), {0, 0, 0});
                    rows.below.insert(rows.below.end(), {sz, sy, sx});
                } else {
                    rows.above.insert(rows.above.end(), {0, 0, sx});
                    rows.current.insert(rows.current.end(), {0, 0, sy});
                    rows.below.insert(rows.below.end(), {0, 0, sz});
                }
            }
        }
        for (gray maxval : {256u, 1000u, 4095u, 8191u}) {
            expect_same_as_reference(path_, rows, maxval,
                                     vertical ? "vertical gradients" : "horizontal gradients");
            if (HasFatalFailure()) return;
        }
    }
}

// Every gx from 0 to 4 * 65535 (gy 0 or 1), each as its own pixel, for the
// wide samples: q runs through every step of the 16-bit outputs, where a
// form that estimates the square root must still land on the exact one.
// Pixel 3i + 1 sees a = (0, 0, x), m = (0, 0, y), b = (0, 0, z) with
// x + 2y + z = gx and z - x = gy.
TEST_P(KernelPath, EveryHorizontalGradientOfWideSamples) {
    Rows rows;
    for (gray gx = 0; gx <= 4 * 65535; ++gx) {
        const gray y = gx / 4, rest = gx - 2 * y, x = rest / 2, z = rest - x;
        rows.above.insert(rows.above.end(), {0, 0, x});
        rows.current.insert(rows.current.end(), {0, 0, y});
        rows.below.insert(rows.below.end(), {0, 0, z});
    }
    for (gray maxval : {256u, 1023u, 40000u, 65535u}) {
        expect_same_as_reference(path_, rows, maxval, "horizontal gradients");
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KernelPath,
                         ::testing::ValuesIn(g_edge_paths.begin(), g_edge_paths.end()),
                         [](const auto& test) { return std::string(test.param.name); });

// edge_row itself, through its dispatch point at the --cpu level of this
// run, on rows of every step of the vector paths.
TEST(EdgeRow, GivesTheDefinitionsBytes) {
    std::mt19937 rng(7);
    for (int cols : {3, 40, 1000}) {
        const Rows rows = random_rows(cols, 255, Samples::uniform, rng);
        expect_same_as_reference(edge_row, rows, 255, g_edge_paths.chosen().name);
    }
}

}  // namespace

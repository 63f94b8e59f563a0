// The arithmetic of one output sample, case by case.
#include <gtest/gtest.h>

#include <vector>

#include "edge.h"

namespace {

// A 3x3 neighbourhood: the row above, the current row, the row below.
struct Case {
    const char* name;
    gray a[3], m[3], b[3];
    gray maxval;
    gray expected;
};

gray sample_of(const Case& k) {
    return edge_sample(k.a[0], k.a[1], k.a[2], k.m[0], k.m[2], k.b[0], k.b[1], k.b[2],
                       k.maxval);
}

const Case kCases[] = {
    {"flat", {7, 7, 7}, {7, 7, 7}, {7, 7, 7}, 255, 0},
    {"centre does not count", {0, 0, 0}, {0, 255, 0}, {0, 0, 0}, 255, 0},
    {"vertical step, limited", {0, 0, 255}, {0, 0, 255}, {0, 0, 255}, 255, 127},
    {"vertical step, other side", {0, 255, 255}, {0, 255, 255}, {0, 255, 255}, 255, 127},
    {"falling step is as strong", {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, 255, 127},
    {"horizontal step", {0, 0, 0}, {0, 0, 0}, {200, 200, 200}, 255, 127},
    {"step of 1", {100, 100, 101}, {100, 100, 101}, {100, 100, 101}, 255, 1},
    // gx = 36: 36 / 1.8 is 20 exactly in double; wider arithmetic gives 9.
    {"step of 9 is whole", {0, 0, 9}, {0, 0, 9}, {0, 0, 9}, 255, 10},
    {"step of 114", {0, 0, 114}, {0, 0, 114}, {0, 0, 114}, 255, 126},
    {"step of 115 is limited", {0, 0, 115}, {0, 0, 115}, {0, 0, 115}, 255, 127},
    {"bright right neighbour", {0, 0, 0}, {0, 0, 90}, {0, 0, 0}, 255, 50},
    {"bright corner", {0, 0, 90}, {0, 0, 0}, {0, 0, 0}, 255, 35},
    // Magnitude 90 from gx = 54, gy = 72: 90 / 1.8 = 50 exactly, output 25.
    {"magnitude 90 is whole", {0, 0, 0}, {0, 0, 27}, {18, 18, 18}, 255, 25},
    {"maxval 1 gives 0", {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, 1, 0},
    {"limit is maxval, not maxval/2", {0, 0, 100}, {0, 0, 100}, {0, 0, 100}, 100, 50},
    {"just under the limit", {0, 0, 0}, {0, 0, 0}, {45, 45, 45}, 100, 50},
    {"16-bit flat", {65535, 65535, 65535}, {65535, 65535, 65535}, {65535, 65535, 65535},
     65535, 0},
    {"16-bit full step", {0, 0, 65535}, {0, 0, 65535}, {0, 0, 65535}, 65535, 32767},
    {"sample above maxval", {0, 0, 300}, {0, 0, 0}, {0, 0, 0}, 255, 117},
    {"samples far above maxval still limited", {0, 0, 4294967295u}, {0, 0, 4294967295u},
     {0, 0, 4294967295u}, 255, 127},
    {"largest samples, no overflow", {4294967295u, 0, 0}, {0, 0, 4294967295u},
     {4294967295u, 4294967295u, 0}, 4294967295u, 2147483647},
};

TEST(EdgeSample, Table) {
    for (const Case& k : kCases) {
        EXPECT_EQ(sample_of(k), k.expected) << k.name;
    }
}

// Magnitudes that are whole multiples of 18 must give exactly 5 per 18: the
// quotient by 1.8 is rounded to double before the truncation.
TEST(EdgeSample, WholeQuotientsAreExact) {
    for (gray u = 1; 50 * u <= 65535; ++u) {
        // gy = 36u alone: magnitude 36u, quotient 20u.
        Case vertical{"", {0, 0, 0}, {0, 0, 0}, {9 * u, 9 * u, 9 * u}, 65535, 10 * u};
        ASSERT_EQ(sample_of(vertical), 10 * u) << "u = " << u;
        // gx = 54u, gy = 72u: magnitude 90u, quotient 50u.
        Case diagonal{"", {0, 0, 0}, {0, 0, 27 * u}, {18 * u, 18 * u, 18 * u}, 65535,
                      25 * u};
        ASSERT_EQ(sample_of(diagonal), 25 * u) << "u = " << u;
    }
}

TEST(EdgeRow, FillsInteriorOnlyInOrder) {
    const gray above[] = {0, 0, 0, 0, 0};
    const gray current[] = {0, 0, 0, 90, 0};
    const gray below[] = {0, 0, 0, 0, 0};
    std::vector<gray> out(5, 999);
    edge_row(above, current, below, 5, 255, out.data());
    EXPECT_EQ(out, (std::vector<gray>{999, 0, 50, 0, 999}));
}

}  // namespace

// Each dispatch point runs the best implementation this processor has: the
// edge kernel, the raw row loops and the plain parser. "Best" is stated here
// from the operating system's own list of the processor's features
// (/proc/cpuinfo), not from the checks the selection makes, so a selection
// that falls back to a slower path (say, one that asks before the
// processor's features are known) fails here rather than only running
// slower.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "edge_paths.h"
#include "testing.h"
#include "vorlim.h"

const pm_program_info pm_program = {"dispatch_test", "0", "", "", ""};

namespace {

using vorlim::hooks::name;
using vorlim::hooks::PlainParsing;

// The feature flags the kernel reports for the first processor, or an empty
// set where there is no /proc/cpuinfo.
std::set<std::string> cpuinfo_flags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // "flags" on x86, "Features" on ARM.
        if (line.rfind("flags", 0) != 0 && line.rfind("Features", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string word; words >> word;) flags.insert(word);
        return flags;
    }
    return {};
}

// The best choice of each dispatch point for a processor with these flags.
struct Best {
    std::string kernel;
    std::string row_loops;
    PlainParsing plain;
};

Best best_for(const std::set<std::string>& flags) {
    auto has = [&flags](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (flags.count(name) == 0) return false;
        }
        return true;
    };
    Best best{"scalar", "baseline", PlainParsing::samples};
#if EDGEFILTER_SIMD && (defined(__x86_64__) || defined(__i386__))
    if (has({"avx2"})) best = {"avx2", "avx2", PlainParsing::samples};
    if (has({"avx2", "bmi1", "bmi2", "popcnt"})) {
        best.plain = PlainParsing::blocks_summing_each_sample;
    }
    if (has({"avx512f"})) best.row_loops = "avx512";
    if (has({"avx512f", "avx512bw", "avx512vbmi"})) best.row_loops = "avx512vbmi";
    if (has({"avx2", "avx512f", "avx512bw"})) best.kernel = "avx512bw";
    if (has({"avx2", "bmi1", "bmi2", "popcnt", "avx512f", "avx512bw", "avx512vl"})) {
        best.plain = PlainParsing::blocks_summing_whole_block;
    }
    if (has({"avx2", "bmi1", "bmi2", "popcnt", "avx512f", "avx512bw", "avx512vbmi",
             "avx512_vbmi2"})) {
        best.plain = PlainParsing::blocks_packing_whole_block_sums;
    }
#elif EDGEFILTER_SIMD && defined(__aarch64__)
    (void)has;
    best.kernel = "neon";  // every AArch64 processor has NEON
#else
    (void)has;  // a build without the vector code has the portable paths only
#endif
    return best;
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        flags_ = cpuinfo_flags();
#if EDGEFILTER_SIMD
        if (flags_.empty()) GTEST_SKIP() << "no /proc/cpuinfo to say what is best";
#endif
    }
    std::set<std::string> flags_;
};

TEST_F(Dispatch, KernelIsTheBestThisProcessorHas) {
    EXPECT_EQ(edge_row_chosen().name, best_for(flags_).kernel);
}

TEST_F(Dispatch, RowLoopsAreTheBestThisProcessorHas) {
    EXPECT_EQ(vorlim::hooks::row_loops_in_use(), best_for(flags_).row_loops);
}

TEST_F(Dispatch, PlainParserIsTheBestThisProcessorHas) {
    // Asking for the fastest way gives the fastest the reader supports.
    const PlainParsing in_use =
        vorlim::hooks::set_plain_parsing(PlainParsing::blocks_packing_whole_block_sums);
    EXPECT_STREQ(name(in_use), name(best_for(flags_).plain));
}

}  // namespace

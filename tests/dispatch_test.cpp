// Each dispatch point (the edge kernel, the raw row loops, the plain
// parser) runs the first entry of its list whose needs this processor has
// within the --cpu level of this run (test_main.cpp). What the processor
// has is asked of the processor here, with the cpuid instruction, not taken
// from the library's feature table; and what each level allows is stated
// here from the x86-64 levels. So a detection that misses a feature, a
// level that lets through too much or too little, or a choice made before
// the features are known, fails here rather than only running slower. Under
// qemu-user, cpuid answers for the emulated processor, as the library's
// detection does.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "edge_paths.h"
#include "testing.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// The names of the features this processor has, in the spelling of the
// target attribute, with the operating system's support of the vector
// registers that they use.
std::set<std::string> features_of_this_processor() {
    std::set<std::string> has;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return has;
    const unsigned leaf1_ecx = c;
    unsigned long long xcr0 = 0;
    if ((leaf1_ecx >> 27 & 1) != 0) {  // OSXSAVE: xgetbv reads what the OS saves
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));  // not hoisted above the check
        xcr0 = static_cast<unsigned long long>(hi) << 32 | lo;
    }
    const bool ymm = (leaf1_ecx >> 28 & 1) != 0 && (xcr0 & 0x6) == 0x6;   // AVX, SSE+AVX state
    const bool zmm = ymm && (xcr0 & 0xe0) == 0xe0;                        // opmask, ZMM state
    unsigned leaf7_ebx = 0, leaf7_ecx = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        leaf7_ebx = b;
        leaf7_ecx = c;
    }
    const struct {
        const char* name;
        unsigned reg;
        int bit;
        bool state;  // the registers it needs are saved by the OS
    } bits[] = {
        {"popcnt", leaf1_ecx, 23, true},     {"avx2", leaf7_ebx, 5, ymm},
        {"bmi", leaf7_ebx, 3, true},         {"bmi2", leaf7_ebx, 8, true},
        {"avx512f", leaf7_ebx, 16, zmm},     {"avx512bw", leaf7_ebx, 30, zmm},
        {"avx512vl", leaf7_ebx, 31, zmm},    {"avx512vbmi", leaf7_ecx, 1, zmm},
        {"avx512vbmi2", leaf7_ecx, 6, zmm},
    };
    for (const auto& f : bits) {
        if ((f.reg >> f.bit & 1) != 0 && f.state) has.insert(f.name);
    }
#elif defined(__aarch64__)
    has.insert("neon");  // part of the architecture
#endif
    return has;
}

// Whether the level named level lets a path use the feature named feature:
// x86-64-v3 is AVX2, BMI1, BMI2 and FMA with x86-64-v2 (POPCNT, SSE4.2, ...);
// x86-64-v4 adds AVX-512 F, BW, CD, DQ and VL.
bool level_allows(const std::string& level, const std::string& feature) {
    const std::set<std::string> v3 = {"popcnt", "avx", "avx2", "bmi", "bmi2", "fma"};
    const std::set<std::string> v4_adds = {"avx512f", "avx512bw", "avx512cd", "avx512dq",
                                           "avx512vl"};
    if (level == "native") return true;
    if (level == "x86-64-v4") return v3.count(feature) + v4_adds.count(feature) > 0;
    if (level == "x86-64-v3") return v3.count(feature) > 0;
    return false;  // baseline
}

// The name of the first entry of point whose features the processor has
// and the level allows.
template <class Entry>
std::string expected_entry(const cpu::Dispatch<Entry>& point) {
    const std::set<std::string> has = features_of_this_processor();
    const std::string level = cpu::level().name;
    for (const Entry& entry : point) {
        bool usable = true;
        for (unsigned f = 0; f < cpu::kFeatureCount; ++f) {
            if ((entry.needs >> f & 1) == 0) continue;
            const std::string name = cpu::kFeatureNames[f];
            usable = usable && has.count(name) > 0 && level_allows(level, name);
        }
        if (usable) return entry.name;
    }
    return "(none: the last entry needs a feature)";
}

// The choice is the process's first, made here, after test_main has set the
// level as pgm_init does: a dispatch point that chose before (in a static
// initialiser, say) shows here with the native choice at a lower level.
template <class Entry>
void expect_best_chosen(cpu::Dispatch<Entry>& point) {
    SCOPED_TRACE(std::string("level ") + cpu::level().name);
    EXPECT_EQ(point.chosen().name, expected_entry(point));
}

TEST(Dispatch, KernelIsTheBestThisProcessorHasAtThisLevel) {
    expect_best_chosen(g_edge_paths);
}

TEST(Dispatch, RowLoopsAreTheBestThisProcessorHasAtThisLevel) {
    expect_best_chosen(vorlim::g_row_loops);
}

TEST(Dispatch, PlainParserIsTheBestThisProcessorHasAtThisLevel) {
    expect_best_chosen(vorlim::g_plain_parsers);
}

TEST(Dispatch, PlainFormatterIsTheBestThisProcessorHasAtThisLevel) {
    expect_best_chosen(vorlim::g_plain_formatters);
}

// The library's table agrees with cpuid on every feature it has: a feature
// that it misses, or reports where the processor lacks it, shows here by name.
TEST(Dispatch, FeatureTableAgreesWithTheProcessor) {
    if (!CPU_X86 && !CPU_NEON) GTEST_SKIP() << "a build without vector code detects nothing";
    const std::set<std::string> has = features_of_this_processor();
    for (unsigned f = 0; f < cpu::kFeatureCount; ++f) {
        const char* name = cpu::kFeatureNames[f];
        EXPECT_EQ(cpu::supports(cpu::FeatureSet{1} << f), has.count(name) > 0) << name;
    }
}

}  // namespace

// The level table and the choice of each dispatch point (the edge kernel,
// the raw row loops, the plain parser, the plain formatter), proven twice.
// On any host: the x86-64 levels and the entry each level picks from each
// list on a processor that has every feature are written out here, and
// compared with the table of cpu/ and with best_for, the choice that
// chosen() makes. On this host: each point runs the first entry of its list
// whose needs this processor has within the --cpu level of this run
// (test_main.cpp), where what the processor has is asked of it here, with
// the cpuid instruction, not taken from the library's feature table. So a
// level that lets through too much or too little fails everywhere, and a
// detection that misses a feature fails where the processor has it, rather
// than only running slower. Under qemu-user, cpuid answers for the emulated
// processor, as the library's detection does.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "edge_paths.h"
#include "support/not_run.h"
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

// The x86-64 levels of the psABI, in the spelling of the target attribute:
// x86-64-v2 adds these to the base, x86-64-v3 adds its own to x86-64-v2,
// x86-64-v4 to x86-64-v3.
const std::set<std::string> kV2Adds = {"cx16", "popcnt", "sahf", "sse3", "sse4.1", "sse4.2",
                                       "ssse3"};
const std::set<std::string> kV3Adds = {"avx",  "avx2", "bmi",   "bmi2",
                                       "f16c", "fma",  "lzcnt", "movbe"};
const std::set<std::string> kV4Adds = {"avx512f", "avx512bw", "avx512cd", "avx512dq",
                                       "avx512vl"};

// Whether the level named level lets a path use the feature named feature.
bool level_allows(const std::string& level, const std::string& feature) {
    const bool v3 = kV2Adds.count(feature) + kV3Adds.count(feature) > 0;
    if (level == "native") return true;
    if (level == "x86-64-v4") return v3 || kV4Adds.count(feature) > 0;
    if (level == "x86-64-v3") return v3;
    return false;  // baseline
}

// The features of the library's table that the level named level allows.
cpu::FeatureSet allowed_at(const std::string& level) {
    cpu::FeatureSet set = 0;
    for (unsigned f = 0; f < cpu::kFeatureCount; ++f) {
        if (level_allows(level, cpu::kFeatureNames[f])) set |= cpu::FeatureSet{1} << f;
    }
    return set;
}

// The names of the features in set, for the failures ("avx2, bmi").
std::string names_of(cpu::FeatureSet set) {
    std::string names;
    for (unsigned f = 0; f < cpu::kFeatureCount; ++f) {
        if ((set >> f & 1) == 0) continue;
        names += names.empty() ? "" : ", ";
        names += cpu::kFeatureNames[f];
    }
    return names.empty() ? "(none)" : names;
}

// The levels of this build, in the order of cpu::levels(), with the entry
// each dispatch point must pick at each on a processor that has every
// feature.
struct Picks {
    const char* level;
    const char* kernel;
    const char* row_loops;
    const char* plain_parser;
    const char* plain_formatter;
};
const Picks kPicks[] = {
#if CPU_X86
    {"native", "avx512bw", "avx512vbmi", "blocks packing the whole block's sums", "avx512"},
    {"x86-64-v4", "avx512bw", "avx512", "blocks summing the whole block", "avx2"},
    {"x86-64-v3", "avx2", "avx2", "blocks summing the whole block in AVX2", "avx2"},
    {"baseline", "scalar", "baseline", "samples", "portable"},
#elif CPU_NEON
    {"native", "neon", "baseline", "samples", "portable"},
    {"baseline", "scalar", "baseline", "samples", "portable"},
#elif defined(__x86_64__)  // vector code off: the levels stay, every list has one entry
    {"native", "scalar", "baseline", "samples", "portable"},
    {"x86-64-v4", "scalar", "baseline", "samples", "portable"},
    {"x86-64-v3", "scalar", "baseline", "samples", "portable"},
    {"baseline", "scalar", "baseline", "samples", "portable"},
#else
    {"native", "scalar", "baseline", "samples", "portable"},
    {"baseline", "scalar", "baseline", "samples", "portable"},
#endif
};

// Every feature bit of the table, so that native's "everything" compares.
constexpr cpu::FeatureSet kTableBits = (cpu::FeatureSet{1} << cpu::kFeatureCount) - 1;

// The library's levels are this build's, in order, each allowing the
// features of the table that the x86-64 level allows and no other.
TEST(Dispatch, LevelTableAllowsWhatEachLevelDefines) {
    std::vector<std::string> names;
    for (const cpu::Level& level : cpu::levels()) names.push_back(level.name);
    std::vector<std::string> expected;
    for (const Picks& picks : kPicks) expected.push_back(picks.level);
    ASSERT_EQ(names, expected);
    for (const cpu::Level& level : cpu::levels()) {
        const cpu::FeatureSet allowed = level.allowed & kTableBits;
        const cpu::FeatureSet should = allowed_at(level.name);
        EXPECT_EQ(allowed, should) << level.name << " allows " << names_of(allowed & ~should)
                                   << " that it must not, and lacks "
                                   << names_of(should & ~allowed);
    }
}

template <class Entry>
void expect_picks(const char* point_name, const cpu::Dispatch<Entry>& point,
                  const char* Picks::*pick) {
    for (const Picks& picks : kPicks) {
        SCOPED_TRACE(std::string(point_name) + " at level " + picks.level);
        const cpu::Level* level = nullptr;
        for (const cpu::Level& known : cpu::levels()) {
            if (std::string(known.name) == picks.level) level = &known;
        }
        ASSERT_NE(level, nullptr);
        EXPECT_STREQ(point.best_for(level->allowed).name, picks.*pick) << "with the table's level";
        EXPECT_STREQ(point.best_for(allowed_at(picks.level)).name, picks.*pick)
            << "with the x86-64 level";
    }
}

// On a processor with every feature, each level picks its entry of each
// list, by the level of the table and by the level written out above.
TEST(Dispatch, EachLevelPicksItsEntryOnAProcessorWithEveryFeature) {
    expect_picks("kernel", g_edge_paths, &Picks::kernel);
    expect_picks("row loops", vorlim::g_row_loops, &Picks::row_loops);
    expect_picks("plain parser", vorlim::g_plain_parsers, &Picks::plain_parser);
    expect_picks("plain formatter", vorlim::g_plain_formatters, &Picks::plain_formatter);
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

// The choice made here, after test_main has set the level as pgm_init
// does, is best_for what this processor has within the level.
template <class Entry>
void expect_best_chosen(cpu::Dispatch<Entry>& point) {
    SCOPED_TRACE(std::string("level ") + cpu::level().name);
    EXPECT_EQ(point.chosen().name, expected_entry(point));
    EXPECT_STREQ(point.chosen().name, point.best_for(cpu::usable()).name);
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
// that it misses, or reports where the processor lacks it, shows here by
// name. A build without vector code reports none, so that only the portable
// code runs.
TEST(Dispatch, FeatureTableAgreesWithTheProcessor) {
    const std::set<std::string> has =
        CPU_X86 || CPU_NEON ? features_of_this_processor() : std::set<std::string>{};
    for (unsigned f = 0; f < cpu::kFeatureCount; ++f) {
        const char* name = cpu::kFeatureNames[f];
        EXPECT_EQ(cpu::supports(cpu::FeatureSet{1} << f), has.count(name) > 0) << name;
    }
}

#if CPU_X86 || CPU_NEON
// Sets the level back to the one of this run when it goes.
class LevelRestored {
public:
    ~LevelRestored() { cpu::set_level(level_.c_str()); }

private:
    std::string level_ = cpu::level().name;
};

template <class Entry>
void expect_last_chosen(cpu::Dispatch<Entry>& point) {
    EXPECT_STREQ(point.chosen().name, (point.end() - 1)->name);
}

template <class Entry>
void expect_chosen_again(cpu::Dispatch<Entry>& point) {
    EXPECT_STREQ(point.chosen().name, point.best_for(cpu::usable()).name);
}

// Setting the level, as pgm_init does for --cpu, makes every point choose
// again: each chooses at baseline (its last entry, which needs nothing),
// then at the level that allows the kernel's vector path, which it runs.
TEST(Dispatch, SettingTheLevelMakesEveryPointChooseAgain) {
#if CPU_X86
    const char* const level = "x86-64-v3";
    const char* const path = "avx2";
#else
    const char* const level = "native";
    const char* const path = "neon";
#endif
    const LevelRestored restored;
    ASSERT_TRUE(cpu::set_level("baseline"));
    expect_last_chosen(g_edge_paths);
    expect_last_chosen(vorlim::g_row_loops);
    expect_last_chosen(vorlim::g_plain_parsers);
    expect_last_chosen(vorlim::g_plain_formatters);
    ASSERT_TRUE(cpu::set_level(level));
    expect_chosen_again(g_edge_paths);
    expect_chosen_again(vorlim::g_row_loops);
    expect_chosen_again(vorlim::g_plain_parsers);
    expect_chosen_again(vorlim::g_plain_formatters);
    const EdgePath* vector_path = vorlim::hooks::entry_named(g_edge_paths, path);
    ASSERT_NE(vector_path, nullptr);
    const std::string why = testing_skip::unless_runs(*vector_path, "kernel");
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_STREQ(g_edge_paths.chosen().name, path);
}
#endif

}  // namespace

// The processor features that the vector code of the library and of the
// program chooses between: one table, read from the processor once, the
// levels that --cpu caps it at, and one way for a vector function to say
// what it needs.
//
// A vector function names its features once, as a string macro next to its
// code, in the syntax of GCC's target attribute:
//   #define EDGE_AVX2_FEATURES "avx2"
// It is compiled with CPU_TARGET(EDGE_AVX2_FEATURES) and listed in the
// priority list of its dispatch point (dispatch.h) with
// features_named(EDGE_AVX2_FEATURES). One string gives both the attribute
// and the check, so the two cannot disagree, and a name missing from the
// table below does not compile.
//
// On x86 the table asks the processor (and the operating system, for the
// vector registers) through __builtin_cpu_supports. On AArch64 NEON is part
// of the architecture: it is always present and needs no attribute. Other
// processors report no features, so only the portable code runs.
#ifndef CPU_FEATURES_H
#define CPU_FEATURES_H

#include <cstddef>
#include <cstdint>

// The one switch for vector code, EDGEFILTER_SIMD (set by the build), and
// what it means for the processor compiled for: CPU_X86, intrinsics and
// target attributes for x86-64; CPU_NEON, the Advanced SIMD code of
// AArch64; neither elsewhere, where the switch changes nothing. Nothing
// else tests the switch or the processor.
#if EDGEFILTER_SIMD && defined(__x86_64__) && defined(__GNUC__)
#define CPU_X86 1
#define CPU_TARGET(features) __attribute__((target(features)))
#else
#define CPU_X86 0
#define CPU_TARGET(features)
#endif
#if EDGEFILTER_SIMD && defined(__aarch64__)
#define CPU_NEON 1
#else
#define CPU_NEON 0
#endif

namespace cpu {

// Every feature any path needs, in the spelling of the target attribute,
// with the lowest x86-64 level that has it: 2 for x86-64-v2 (POPCNT,
// SSE4.2, ...), 3 for x86-64-v3 (AVX2, BMI1, BMI2, FMA, ...), 4 for
// x86-64-v4 (AVX-512 F, BW, CD, DQ, VL), 5 for none (--cpu=native only).
#define CPU_X86_FEATURE_LIST(X)                                                   \
    X(popcnt, 2) X(avx2, 3) X(bmi, 3) X(bmi2, 3) X(avx512f, 4) X(avx512bw, 4)     \
    X(avx512vl, 4) X(avx512vbmi, 5) X(avx512vbmi2, 5)

enum Feature : unsigned {
#define CPU_FEATURE_ENUM(name, level) name,
    CPU_X86_FEATURE_LIST(CPU_FEATURE_ENUM)
#undef CPU_FEATURE_ENUM
    neon,
    kFeatureCount
};

// A set of features, bit f for Feature f.
using FeatureSet = std::uint32_t;

constexpr const char* kFeatureNames[kFeatureCount] = {
#define CPU_FEATURE_NAME(name, level) #name,
    CPU_X86_FEATURE_LIST(CPU_FEATURE_NAME)
#undef CPU_FEATURE_NAME
    "neon",
};

namespace detail {
// Whether the name of length len at s is name.
constexpr bool same_name(const char* s, std::size_t len, const char* name) {
    std::size_t i = 0;
    for (; i < len && name[i] != '\0'; ++i) {
        if (s[i] != name[i]) return false;
    }
    return i == len && name[i] == '\0';
}

// Reached only for a name the table lacks: not a constant expression, so
// such a name fails to compile where features_named is evaluated at compile
// time, as in every priority list; evaluated at run time, it names a set no
// processor has.
inline FeatureSet unknown_feature() { return ~FeatureSet{0}; }
}  // namespace detail

// The features named in list, a comma-separated list as in the target
// attribute ("" names none).
constexpr FeatureSet features_named(const char* list) {
    FeatureSet set = 0;
    while (*list != '\0') {
        std::size_t len = 0;
        while (list[len] != '\0' && list[len] != ',') ++len;
        FeatureSet bit = 0;
        for (unsigned f = 0; f < kFeatureCount; ++f) {
            if (detail::same_name(list, len, kFeatureNames[f])) bit = FeatureSet{1} << f;
        }
        if (bit == 0) return detail::unknown_feature();
        set |= bit;
        list += len;
        if (*list == ',') ++list;
    }
    return set;
}

// The features of this processor, read on the first call.
FeatureSet present();

// A level of --cpu: its name and the features it lets the dispatch points
// use. The levels of this processor family, the default (native: every
// feature) first and baseline (none: what the compiler's base target
// gives) last: on x86-64 also x86-64-v4 and x86-64-v3.
struct Level {
    const char* name;
    FeatureSet allowed;
};
struct LevelList {
    const Level* first;
    std::size_t size;
    const Level* begin() const { return first; }
    const Level* end() const { return first + size; }
};
LevelList levels();

// Caps the features that every dispatch point may use at the level named
// name; false, with nothing changed, if this processor family has no such
// level. A cap above what the processor has changes nothing. Every
// dispatch point chooses again at its next use (dispatch.h), so it must
// not be called while another thread runs one: pgm_init calls it before
// anything runs.
bool set_level(const char* name);

// The level in use (native unless set_level changed it).
const Level& level();

// The features the dispatch points may use: those present, within the level.
FeatureSet usable();

inline bool supports(FeatureSet needed) { return (present() & needed) == needed; }

}  // namespace cpu

#endif

// The processor features that the vector code of the library and of the
// program chooses between: one table, read from the processor once, and one
// way for a vector function to say what it needs.
//
// A vector function names its features once, as a string macro next to its
// code, in the syntax of GCC's target attribute:
//   #define EDGE_AVX2_FEATURES "avx2"
// It is compiled with VORLIM_TARGET(EDGE_AVX2_FEATURES) and listed in a
// priority list with features_named(EDGE_AVX2_FEATURES); best() picks the
// first entry whose features the processor has. One string gives both the
// attribute and the check, so the two cannot disagree, and a name missing
// from the table below does not compile.
//
// On x86 the table asks the processor (and the operating system, for the
// vector registers) through __builtin_cpu_supports. On AArch64 NEON is part
// of the architecture: it is always present and needs no attribute. Other
// processors report no features, so only the portable code runs.
#ifndef VORLIM_CPU_FEATURES_H
#define VORLIM_CPU_FEATURES_H

#include <cstddef>
#include <cstdint>

// x86 vector code (intrinsics, target attributes) can be compiled here.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VORLIM_X86 1
#define VORLIM_TARGET(features) __attribute__((target(features)))
#else
#define VORLIM_X86 0
#define VORLIM_TARGET(features)
#endif

namespace vorlim::cpu {

// Every feature any path needs, in the spelling of the target attribute.
#define VORLIM_X86_FEATURE_LIST(X) \
    X(avx2) X(avx512f) X(avx512bw) X(avx512vl) X(avx512vbmi) X(avx512vbmi2) X(bmi) X(bmi2) X(popcnt)

enum Feature : unsigned {
#define VORLIM_FEATURE_ENUM(name) name,
    VORLIM_X86_FEATURE_LIST(VORLIM_FEATURE_ENUM)
#undef VORLIM_FEATURE_ENUM
    neon,
    kFeatureCount
};

// A set of features, bit f for Feature f.
using FeatureSet = std::uint32_t;

constexpr const char* kFeatureNames[kFeatureCount] = {
#define VORLIM_FEATURE_NAME(name) #name,
    VORLIM_X86_FEATURE_LIST(VORLIM_FEATURE_NAME)
#undef VORLIM_FEATURE_NAME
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

// The features of this processor, read on the first call; safe to call
// before main, from a static initialiser.
FeatureSet present();

inline bool supports(FeatureSet needed) { return (present() & needed) == needed; }

// The first entry of a priority list, fastest first, whose features
// (entry.needs) this processor has. The last entry must need none.
template <class Entry, std::size_t N>
const Entry& best(const Entry (&list)[N]) {
    static_assert(N > 0, "a priority list ends with a portable entry");
    for (const Entry& entry : list) {
        if (supports(entry.needs)) return entry;
    }
    return list[N - 1];
}

}  // namespace vorlim::cpu

#endif

// The feature table, read from the processor on first use, the levels, and
// the list of the dispatch points that have chosen.
#include "cpu_features.h"

#include <cstring>
#include <iterator>
#include <mutex>

#include "dispatch.h"

namespace cpu {
namespace {

FeatureSet detect() {
    FeatureSet set = 0;
#if CPU_X86
    // The first use may come from a static initialiser, before the
    // library's own initialiser has read the processor: ask it now.
    __builtin_cpu_init();
#define CPU_FEATURE_TEST(name, level) \
    if (__builtin_cpu_supports(#name)) set |= FeatureSet{1} << (name);
    CPU_X86_FEATURE_LIST(CPU_FEATURE_TEST)
#undef CPU_FEATURE_TEST
#elif CPU_NEON
    set |= FeatureSet{1} << neon;
#endif
    return set;
}

constexpr FeatureSet kEvery = ~FeatureSet{0};

#if defined(__x86_64__)
// The features of the table in x86-64 level top or below.
constexpr FeatureSet up_to_level(int top) {
    FeatureSet set = 0;
#define CPU_FEATURE_IN_LEVEL(name, level) \
    if ((level) <= top) set |= FeatureSet{1} << (name);
    CPU_X86_FEATURE_LIST(CPU_FEATURE_IN_LEVEL)
#undef CPU_FEATURE_IN_LEVEL
    return set;
}

constexpr Level kLevels[] = {
    {"native", kEvery},
    {"x86-64-v4", up_to_level(4)},
    {"x86-64-v3", up_to_level(3)},
    {"baseline", 0},
};
#else
constexpr Level kLevels[] = {
    {"native", kEvery},
    {"baseline", 0},
};
#endif

const Level* g_level = &kLevels[0];

// The dispatch points that have chosen, the latest first. Points choose on
// first use, which may come from several threads at once.
std::mutex g_choices_lock;
detail::Choice* g_listed = nullptr;

}  // namespace

namespace detail {

void Choice::keep(const void* entry) {
    const std::lock_guard<std::mutex> hold(g_choices_lock);
    in_use_ = entry;
    if (!listed_) {
        next_ = g_listed;
        g_listed = this;
        listed_ = true;
    }
}

void Choice::forget_all() {
    const std::lock_guard<std::mutex> hold(g_choices_lock);
    for (Choice* point = g_listed; point != nullptr; point = point->next_) {
        point->in_use_ = nullptr;
    }
}

}  // namespace detail

FeatureSet present() {
    static const FeatureSet set = detect();
    return set;
}

LevelList levels() { return {kLevels, std::size(kLevels)}; }

bool set_level(const char* name) {
    for (const Level& level : kLevels) {
        if (std::strcmp(level.name, name) == 0) {
            g_level = &level;
            detail::Choice::forget_all();
            return true;
        }
    }
    return false;
}

const Level& level() { return *g_level; }

FeatureSet usable() { return present() & g_level->allowed; }

}  // namespace cpu

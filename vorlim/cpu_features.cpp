// The feature table: read from the processor on first use.
#include "cpu_features.h"

namespace vorlim::cpu {
namespace {

FeatureSet detect() {
    FeatureSet set = 0;
#if VORLIM_X86
    // The first use may come from a static initialiser, before the
    // library's own initialiser has read the processor: ask it now.
    __builtin_cpu_init();
#define VORLIM_FEATURE_TEST(name) \
    if (__builtin_cpu_supports(#name)) set |= FeatureSet{1} << (name);
    VORLIM_X86_FEATURE_LIST(VORLIM_FEATURE_TEST)
#undef VORLIM_FEATURE_TEST
#elif defined(__aarch64__)
    set |= FeatureSet{1} << neon;
#endif
    return set;
}

}  // namespace

FeatureSet present() {
    static const FeatureSet set = detect();
    return set;
}

}  // namespace vorlim::cpu

// A dispatch point: the implementations of one job, fastest first, and the
// one in use, chosen on first use and kept until the --cpu level changes.
//
// An entry is a struct with the name of its implementation, the features it
// needs and its function or functions:
//   struct EdgePath { const char* name; cpu::FeatureSet needs; EdgeRowFn row; };
//   constexpr EdgePath kEdgePaths[] = {
//       {"avx2", cpu::features_named(EDGE_AVX2_FEATURES), edge_row_avx2},
//       {"scalar", 0, edge_row_scalar},  // the last needs nothing
//   };
//   cpu::Dispatch<EdgePath> g_edge_paths(kEdgePaths);
//   ... g_edge_paths.chosen().row(...);
// Adding a path is adding its entry. The choice is best_for(cpu::usable()):
// the first entry whose needs the processor has within the --cpu level,
// made at the first call of chosen(); later calls cost a load and a
// predicted branch. A point that has chosen is listed, and set_level makes
// every listed point choose again at its next use, so a choice made before
// pgm_init read --cpu (in a static initialiser, say) does not outlive it.
// A Dispatch is initialised at compile time (its constructor is constexpr),
// so it may be used from anywhere, a static initialiser included.
#ifndef CPU_DISPATCH_H
#define CPU_DISPATCH_H

#include <cstddef>

#include "cpu_features.h"

namespace cpu {

namespace detail {
// What set_level sees of a dispatch point: the entry in use (nullptr until
// the point chooses) and the link that lists the point once it has chosen.
class Choice {
public:
    // Makes every listed point choose again at its next use (set_level).
    static void forget_all();

    // A copy would not be listed, and so would keep its choice.
    Choice(const Choice&) = delete;
    Choice& operator=(const Choice&) = delete;

protected:
    constexpr Choice() = default;
    ~Choice() = default;

    // Makes entry the one in use and lists the point, once; thread-safe.
    void keep(const void* entry);

    const void* in_use_ = nullptr;

private:
    Choice* next_ = nullptr;
    bool listed_ = false;
};
}  // namespace detail

template <class Entry>
class Dispatch : detail::Choice {
public:
    template <std::size_t N>
    constexpr explicit Dispatch(const Entry (&list)[N]) : first_(list), count_(N) {}

    // The entry in use.
    const Entry& chosen() {
        if (__builtin_expect(in_use_ == nullptr, 0)) choose();
        return *static_cast<const Entry*>(in_use_);
    }

    // The entry chosen where the features allowed are usable: the first
    // whose needs they hold, else the last.
    const Entry& best_for(FeatureSet allowed) const {
        for (const Entry& entry : *this) {
            if ((allowed & entry.needs) == entry.needs) return entry;
        }
        return first_[count_ - 1];
    }

    // Every entry of the list, fastest first, for the tests and benchmarks.
    const Entry* begin() const { return first_; }
    const Entry* end() const { return first_ + count_; }

    // For the tests and benchmarks: uses entry, one of the list that the
    // processor supports, from now on (until the level is set); nullptr
    // chooses again on next use.
    void use(const Entry* entry) { keep(entry); }

private:
    // Out of line, so that the callers' common path saves no registers.
    [[gnu::noinline, gnu::cold]] void choose() { keep(&best_for(usable())); }

    const Entry* first_;
    std::size_t count_;
};

}  // namespace cpu

#endif

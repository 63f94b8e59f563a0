// A dispatch point: the implementations of one job, fastest first, and the
// one in use, chosen on first use and kept.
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
// Adding a path is adding its entry. The choice is the first entry whose
// needs the processor has within the --cpu level (cpu::usable), made at
// the first call of chosen(), so after pgm_init has read the level; later
// calls cost a load and a predicted branch. A Dispatch is initialised at
// compile time (its constructor is constexpr), so it may be used from
// anywhere, a static initialiser included (which chooses at native level).
#ifndef CPU_DISPATCH_H
#define CPU_DISPATCH_H

#include <cstddef>

#include "cpu_features.h"

namespace cpu {

template <class Entry>
class Dispatch {
public:
    template <std::size_t N>
    constexpr explicit Dispatch(const Entry (&list)[N]) : first_(list), count_(N) {}

    // The entry in use.
    const Entry& chosen() {
        if (__builtin_expect(in_use_ == nullptr, 0)) in_use_ = &best();
        return *in_use_;
    }

    // Every entry of the list, fastest first, for the tests and benchmarks.
    const Entry* begin() const { return first_; }
    const Entry* end() const { return first_ + count_; }

    // For the tests and benchmarks: uses entry, one of the list that the
    // processor supports, from now on; nullptr chooses again on next use.
    void use(const Entry* entry) { in_use_ = entry; }

private:
    const Entry& best() const {
        const FeatureSet allowed = usable();
        for (const Entry& entry : *this) {
            if ((allowed & entry.needs) == entry.needs) return entry;
        }
        return first_[count_ - 1];
    }

    const Entry* first_;
    std::size_t count_;
    const Entry* in_use_ = nullptr;
};

}  // namespace cpu

#endif

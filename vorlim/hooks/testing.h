// Hooks for the tests and the benchmarks: the target vorlim_hooks, which
// no part of the library or the program links or can include. Not part of
// the library's API: with no hook used the library behaves exactly as
// vorlim.h says.
#ifndef VORLIM_TESTING_H
#define VORLIM_TESTING_H

#include <string>

#include "dispatch.h"
#include "plain_rows.h"
#include "plain_text.h"
#include "raw_rows.h"

namespace vorlim::hooks {

// The features of needs that this processor lacks, by name ("avx2, bmi2"),
// or "" if it has them all.
std::string missing_features(cpu::FeatureSet needs);

// The dispatch points of the library (plain_rows.h, plain_text.h,
// raw_rows.h) may be set to any entry the processor supports with use();
// the entry of a name is found with entry_named.
template <class Entry>
const Entry* entry_named(const cpu::Dispatch<Entry>& point, const std::string& name) {
    for (const Entry& entry : point) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace vorlim::hooks

#endif

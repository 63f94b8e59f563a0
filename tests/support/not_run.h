// The one form of a skipped test's reason. A test skips only where this host
// cannot run what it proves: the processor lacks the features of a path, or
// the platform, an emulator or the sanitizers lack what the test needs. It
// then says so on one line of its output:
//
//   not run here: WHAT needs NEED
//
// WHAT names what is left unproven here, as the list of paths not run shows
// it ("kernel 'avx512bw'", "an address space limit"); it holds no " needs ".
// NEED is what this host lacks: processor features by their --cpu names
// ("avx512f, avx512bw"), or a platform's facility and who lacks it ("POSIX
// signals, descriptors, resource limits and /dev, which Windows lacks").
//
// tests/support/check_skips.py reads ctest's JUnit file and fails a run with a
// skipped test whose output has no such line: a tool, a package or an
// emulator that is missing is a fault of the machine's set-up, not a limit
// of the host. It prints the WHATs, once, as the paths this host did not run.
#ifndef EDGEFILTER_TESTS_NOT_RUN_H
#define EDGEFILTER_TESTS_NOT_RUN_H

#include <string>

#include "testing.h"

namespace testing_skip {

inline std::string not_run_here(const std::string& what, const std::string& need) {
    return "not run here: " + what + " needs " + need;
}

// The reason an entry of a dispatch point cannot run on this processor
// ("not run here: kernel 'avx512bw' needs avx512f, avx512bw"), or "" if it
// can. kind names the dispatch point: "kernel", "row loops", ...
template <class Entry>
std::string unless_runs(const Entry& entry, const char* kind) {
    if (cpu::supports(entry.needs)) return "";
    return not_run_here(std::string(kind) + " '" + entry.name + "'",
                        vorlim::hooks::missing_features(entry.needs));
}

}  // namespace testing_skip

#endif

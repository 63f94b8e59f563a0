// Rows allocated for the program.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "buffer.h"
#include "internal.h"
#include "streams.h"

void* pm_allocrow(int cols, int size) {
    if (cols <= 0 || size <= 0) {
        vorlim::report("internal error: row of %d elements of %d bytes", cols, size);
    }
    const auto count = static_cast<std::size_t>(cols);
    const auto bytes_each = static_cast<std::size_t>(size);
    if (count > SIZE_MAX / bytes_each) {
        vorlim::report("out of memory: a row of %d samples is too large", cols);
    }
    char what[48];
    (void)std::snprintf(what, sizeof what, "a row of %d samples", cols);  // always fits
    unsigned char* row = nullptr;
    const vorlim::Status status =
        vorlim::guarded([&] { row = vorlim::allocate(count * bytes_each, what); });
    if (!status.ok()) vorlim::report(status);
    // Rows are held until the process ends. Remembering them (in a list
    // that is never destroyed) keeps them reachable, so that a leak checker
    // at exit reports only real leaks.
    static auto* held = new std::vector<void*>;
    held->push_back(row);
    return row;
}

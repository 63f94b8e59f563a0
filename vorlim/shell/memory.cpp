// The allocation of buffers and rows.
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "internal.h"

namespace vorlim {

namespace {
// Buffers and rows start on a cache line, so that vector loops over them
// cross fewer lines.
constexpr std::align_val_t kLine{64};
}  // namespace

unsigned char* allocate(std::size_t bytes, const char* what) {
    // The aligned new of C++17 exists wherever the compiler does (MinGW has
    // no aligned_alloc). With the handler set aside, the nothrow form
    // returns null rather than calling it, so the message can say what was
    // wanted. Large blocks stay untouched until they are filled, so a
    // header that overstates the width costs address space, not memory.
    const std::new_handler handler = std::set_new_handler(nullptr);
    void* block = ::operator new(bytes, kLine, std::nothrow);
    std::set_new_handler(handler);
    if (block == nullptr) {
        // %llu, not %zu: MinGW's format check knows only the former.
        vorlim::report("out of memory: cannot allocate %s (%llu bytes)", what,
                       static_cast<unsigned long long>(bytes));
    }
    return static_cast<unsigned char*>(block);
}

void release(unsigned char* block) { ::operator delete(block, kLine); }

}  // namespace vorlim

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
    unsigned char* row = vorlim::allocate(count * bytes_each, what);
    // Rows are held until the process ends. Remembering them (in a list
    // that is never destroyed) keeps them reachable, so that a leak checker
    // at exit reports only real leaks.
    static auto* held = new std::vector<void*>;
    held->push_back(row);
    return row;
}

// The allocation of buffers and rows.
#include "buffer.h"

#include <new>

#include "failure.h"

namespace vorlim {

namespace {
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
        fail(Outcome::out_of_memory, "out of memory: cannot allocate %s (%llu bytes)", what,
             static_cast<unsigned long long>(bytes));
    }
    return static_cast<unsigned char*>(block);
}

void release(unsigned char* block) { ::operator delete(block, kLine); }

}  // namespace vorlim

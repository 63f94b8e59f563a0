// The codec's buffers: uninitialised bytes on a 64-byte cache line.
#ifndef VORLIM_BUFFER_H
#define VORLIM_BUFFER_H

#include <cstddef>
#include <memory>

namespace vorlim {

// Size of the decoder's and the encoder's buffers. Fixed, so memory does
// not depend on the image.
constexpr std::size_t kBufferSize = std::size_t{256} * 1024;

// bytes of uninitialised memory starting on a cache line, so that vector
// loops over them cross fewer lines. Exhausted memory fails the operation
// as "out of memory: cannot allocate <what> (<bytes> bytes)".
unsigned char* allocate(std::size_t bytes, const char* what);
void release(unsigned char* block);
struct Release {
    void operator()(unsigned char* block) const { release(block); }
};
using Buffer = std::unique_ptr<unsigned char[], Release>;

}  // namespace vorlim

#endif

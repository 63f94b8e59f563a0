// The one place that knows the machine's byte order: 16-bit raw samples
// are stored most significant byte first, and the text loops read and
// write 8 bytes as one word with the first byte lowest.
#ifndef VORLIM_BYTE_ORDER_H
#define VORLIM_BYTE_ORDER_H

#include <cstdint>
#include <cstring>

namespace vorlim {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndian = true;
#else
constexpr bool kBigEndian = false;
#endif

// A 16-bit sample stored most significant byte first, read from or
// written to memory as a native std::uint16_t.
inline std::uint16_t from_big_endian(std::uint16_t stored) {
    return kBigEndian ? stored : static_cast<std::uint16_t>(stored << 8 | stored >> 8);
}

// The 8 bytes at p as one word, the first byte lowest.
inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    return kBigEndian ? __builtin_bswap64(bytes) : bytes;
}

// Stores the 8 bytes of word at p, the lowest first.
inline void store8(unsigned char* p, std::uint64_t word) {
    if (kBigEndian) word = __builtin_bswap64(word);
    std::memcpy(p, &word, 8);
}

}  // namespace vorlim

#endif

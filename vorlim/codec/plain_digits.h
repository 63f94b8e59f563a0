// Decimal digits eight bytes at a time, shared by the plain row parsers.
#ifndef VORLIM_PLAIN_DIGITS_H
#define VORLIM_PLAIN_DIGITS_H

#include <cstdint>

#include "byte_order.h"
#include "gray.h"

namespace vorlim {

// The value of 1 to 8 digits at p, known to be digits, with 8 bytes
// readable from p.
inline gray digits_value(const unsigned char* p, int digits) {
    const std::uint64_t bytes = load8(p);
    // The digits' values into the top bytes, zeros (leading zeros) below;
    // then pairs, quads and octets of digits are combined.
    std::uint64_t v = (bytes - '0' * 0x0101010101010101ULL) << (8 * (8 - digits));
    v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ffULL;
    v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffffULL;
    v = (v * 10000 + (v >> 32)) & 0xffffffffULL;
    return static_cast<gray>(v);
}

}  // namespace vorlim

#endif

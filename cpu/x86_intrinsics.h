// <immintrin.h> for the x86 vector code, without the false warnings that
// GCC 12 gives of its own AVX-512 intrinsics ("uninitialized" and "maybe
// uninitialized" values inside them: bug 105593, fixed in GCC 13). The
// warnings point at the intrinsics' own lines, so they are turned off
// around the header alone, and stay on for the code that uses it.
#ifndef CPU_X86_INTRINSICS_H
#define CPU_X86_INTRINSICS_H

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // clang has no such warning
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#endif

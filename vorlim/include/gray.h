// The sample type of vorlim, on its own for code that needs nothing else of
// the library (the edge kernel's header).
#ifndef VORLIM_GRAY_H
#define VORLIM_GRAY_H

#include <cstdint>

// One gray value. Read samples may exceed maxval (they are not checked).
using gray = std::uint32_t;

#endif

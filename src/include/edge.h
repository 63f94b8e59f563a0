// The Sobel gradient kernel of edgefilter.
//
// Numeric contract (exact, the same on every machine): for the pixel in
// column c, with a the row above, m the current row and b the row below,
//   gx = (a[c+1] - a[c-1]) + 2*(m[c+1] - m[c-1]) + (b[c+1] - b[c-1])
//   gy = (b[c-1] + 2*b[c] + b[c+1]) - (a[c-1] + 2*a[c] + a[c+1])
//   s  = sqrt(gx*gx + gy*gy) / 1.8
//   if (maxval < s) s = maxval
//   out = trunc(s * 0.5)
// Every operation is IEEE 754 double precision, each rounded to double, in
// that order; no fused multiply-add, no extra precision. 1.8 is the double
// nearest to 1.8, so a quotient that is whole in exact arithmetic (gx = 36
// gives 20) is whole in double too, while wider arithmetic would give
// 19.999... and one less. Samples are converted to double as unsigned
// values; samples above maxval are used as they are. The centre sample m[c]
// takes no part. Every output lies in 0 .. maxval/2 rounded down.
//
// edge_row runs the fastest of several implementations that this processor
// supports within the --cpu level, chosen at its first call; every one
// gives the same bytes as the scalar statement of the arithmetic,
// edge_sample (edge_paths.h lists them).
#ifndef EDGEFILTER_EDGE_H
#define EDGEFILTER_EDGE_H

#include "gray.h"

// The output sample for the pixel whose eight neighbours are given: a0 a1 a2
// from the row above, m0 and m2 from its own row, b0 b1 b2 from the row below.
gray edge_sample(gray a0, gray a1, gray a2, gray m0, gray m2, gray b0, gray b1,
                 gray b2, gray maxval);

// Sets out[c] = edge_sample of the neighbourhood of column c for c = 1 to
// cols - 2. out[0] and out[cols - 1] are not written. cols is at least 3.
void edge_row(const gray* above, const gray* current, const gray* below,
              int cols, gray maxval, gray* out);

#endif

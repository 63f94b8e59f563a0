// The plain row parser that takes 64 bytes at a time: the features each of
// its ways needs, and the way's entry, for the priority list of
// plain_rows.cpp.
#ifndef VORLIM_PLAIN_BLOCKS_H
#define VORLIM_PLAIN_BLOCKS_H

#include "cpu_features.h"
#include "gray.h"

#if CPU_X86
namespace vorlim {

// The features of the block parser, and of its sums of whole blocks, which
// use 256-bit vectors with the AVX-512 masks: 512-bit ones would lower the
// clock of the scalar code around them.
#define VORLIM_PLAIN_BLOCKS_FEATURES "avx2,bmi,bmi2,popcnt"
#define VORLIM_BLOCK_SUMS_FEATURES "avx512f,avx512bw,avx512vl,avx2"
// The packed form of the sums of whole blocks: 512-bit vectors, byte
// permutes (VBMI) and byte compression (VBMI2). Here the wider vectors pay:
// the loop per sample they replace cost more than any lower clock.
#define VORLIM_COMPRESSED_SUMS_FEATURES "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2"

// Parses samples 64 bytes at a time from p, which follows a delimiter, into
// row[column..cols), with 72 bytes readable from each block start; sets
// column past the samples taken and returns just past the last delimiter
// consumed. What it leaves (a long sample, a comment, an error, the end of
// the bytes) is for the sample-at-a-time reader. Each sample summed on its
// own (VORLIM_PLAIN_BLOCKS_FEATURES); a block of samples of up to 5
// digits from the sums of the whole block in AVX2, packed into the row by
// byte shuffles (the same features); of
// up to 4 from those sums with AVX-512 masks (and
// VORLIM_BLOCK_SUMS_FEATURES); those sums packed into the row, for samples
// of up to 5 digits, with the block classified in 512-bit vectors (and
// VORLIM_COMPRESSED_SUMS_FEATURES).
const unsigned char* parse_blocks_summing_each_sample(const unsigned char* p,
                                                      const unsigned char* end, gray* row,
                                                      int& column, int cols);
const unsigned char* parse_blocks_summing_whole_block_avx2(const unsigned char* p,
                                                           const unsigned char* end, gray* row,
                                                           int& column, int cols);
const unsigned char* parse_blocks_summing_whole_block(const unsigned char* p,
                                                      const unsigned char* end, gray* row,
                                                      int& column, int cols);
const unsigned char* parse_blocks_packing_sums(const unsigned char* p,
                                               const unsigned char* end, gray* row,
                                               int& column, int cols);

}  // namespace vorlim
#endif

#endif

// Plain (P2) rows as text: samples formatted many at a time, and lines
// broken afterwards on the text's lengths, not sample by sample.
#ifndef VORLIM_PLAIN_TEXT_H
#define VORLIM_PLAIN_TEXT_H

#include <cstddef>

#include "dispatch.h"
#include "gray.h"

namespace vorlim {

// Characters per plain line at most, as published.
constexpr std::ptrdiff_t kPlainLineMax = 70;

// The most bytes one sample takes in the text: 10 digits and a separator.
constexpr std::size_t kSampleTextMax = 11;

// Bytes past the end of the text that format_samples may overwrite.
constexpr std::size_t kFormatSlack = 64;

// Writes row[0..n), every sample at most maxval, to out as decimal digits,
// each sample followed by a space; returns the bytes of text written. Up to
// kFormatSlack bytes after the text may be overwritten with scratch bytes.
std::size_t format_samples(const gray* row, std::size_t n, gray maxval, unsigned char* out);

// Breaks text[0..end), samples each followed by one space as format_samples
// writes them, into lines of at most kPlainLineMax characters, greedily as
// a reader would fill them: every space that the next sample would push
// past the limit becomes a newline. The current line starts at line_start,
// which may lie before text (a line carried over from text already
// delivered), but only where every sample that ends before text fits on
// it. Returns where the last line starts. end - 1 is the last sample's
// space, which the caller may turn into a newline itself.
std::ptrdiff_t break_lines(unsigned char* text, std::ptrdiff_t line_start, std::ptrdiff_t end);

// One way of formatting samples as format_samples does: its name, its
// features and its function.
struct PlainFormatter {
    const char* name;
    cpu::FeatureSet needs;
    std::size_t (*format)(const gray* row, std::size_t n, gray maxval, unsigned char* out);
};

// Every way, fastest first, ending with "portable", which needs nothing.
extern cpu::Dispatch<PlainFormatter> g_plain_formatters;

// The portable way, from tables of digits.
std::size_t format_portably(const gray* row, std::size_t n, gray maxval, unsigned char* out);

#if CPU_X86
// 32 samples at a time where maxval is at most 65535, and the rest the
// portable way. 512-bit vectors: here the wider vectors pay, as no scalar
// loop runs beside them.
#define VORLIM_PLAIN_TEXT_AVX512_FEATURES "avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"
std::size_t format_avx512(const gray* row, std::size_t n, gray maxval, unsigned char* out);
// 8 samples at a time where maxval is at most 65535, and the rest the
// portable way.
#define VORLIM_PLAIN_TEXT_AVX2_FEATURES "avx2,popcnt"
std::size_t format_avx2(const gray* row, std::size_t n, gray maxval, unsigned char* out);
#endif

}  // namespace vorlim

#endif

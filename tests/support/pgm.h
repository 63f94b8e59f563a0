// Test helpers: build PGM bytes, read the program's output back, and compute
// edge images the slow way, over the whole image at once.
#ifndef EDGEFILTER_TESTS_PGM_H
#define EDGEFILTER_TESTS_PGM_H

#include <cstdint>
#include <string>
#include <vector>

namespace testing_pgm {

struct Image {
    int cols = 0;
    int rows = 0;
    std::uint32_t maxval = 255;
    std::vector<std::uint32_t> samples;  // row-major, cols * rows

    std::uint32_t at(int r, int c) const {
        return samples[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                       static_cast<std::size_t>(c)];
    }
};

// The header "P5\n<cols> <rows>\n<maxval>\n" (or P2).
std::string header(const Image& image, bool plain);

// The whole file: raw with 1 or 2 bytes a sample, or plain with one row a line.
std::string encode(const Image& image, bool plain);

// The whole plain file as the program writes it: each sample's digits, then
// a space, or a newline where the next sample would make the line longer
// than 70 characters; a newline after each row.
std::string written_plain(const Image& image);

// Reads a P2 or P5 file; comments and any whitespace allowed in the header.
// Fails the calling test (and returns an empty image) if it cannot.
Image decode(const std::string& bytes);

// The edge image, computed directly from the definition over the whole image.
Image naive_edges(const Image& in);

// A random image; samples drawn from 0 .. top (top may exceed maxval).
Image random_image(int cols, int rows, std::uint32_t maxval, std::uint32_t top,
                   unsigned seed);

// The exact bytes the program writes for output rows [0, count) of image.
std::string raw_rows(const Image& image, int count);

}  // namespace testing_pgm

#endif

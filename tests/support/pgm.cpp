/*
 * Builds PGM bytes for test inputs, parses image bytes back, and computes expected edges with
 * plain loops over a whole image. The writers share header(), and raw encode() takes its raster
 * from raw_rows(), which can also give just the leading rows. decode() passes one index through
 * successive header_number() calls, so width, height and maxval must be read in that order before
 * the raster. naive_edges() returns an image of the same size and maxval, ready for the writers.
 * Nothing is kept between calls; the random generator is seeded anew from its argument.
 */
#include "pgm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace testing_pgm {

std::string header(const Image& image, bool plain) {
    return std::string(plain ? "P2" : "P5") + "\n" + std::to_string(image.cols) +
           " " + std::to_string(image.rows) + "\n" + std::to_string(image.maxval) +
           "\n";
}

std::string raw_rows(const Image& image, int count) {
    std::string bytes;
    const bool wide = image.maxval > 255;
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < image.cols; ++c) {
            std::uint32_t v = image.at(r, c);
            // The width follows maxval, not the sample, and the high byte goes first. Higher bits
            // are dropped: 0x12345 becomes 23 45 in two bytes, or 45 in one.
            if (wide) bytes += static_cast<char>(v >> 8);
            bytes += static_cast<char>(v & 0xff);
        }
    }
    return bytes;
}

std::string encode(const Image& image, bool plain) {
    if (!plain) return header(image, false) + raw_rows(image, image.rows);
    std::string text = header(image, true);
    for (int r = 0; r < image.rows; ++r) {
        for (int c = 0; c < image.cols; ++c) {
            text += std::to_string(image.at(r, c));
            text += c + 1 < image.cols ? ' ' : '\n';
        }
    }
    return text;
}

std::string written_plain(const Image& image) {
    std::string text = header(image, true);
    for (int r = 0; r < image.rows; ++r) {
        std::size_t line = 0;
        for (int c = 0; c < image.cols; ++c) {
            const std::string digits = std::to_string(image.at(r, c));
            if (c > 0) {
                // The 1 is the separating space. After 68 characters a one-digit sample still fits
                // (68 + 1 + 1 = 70), while a two-digit one starts a new line.
                const bool fits = line + 1 + digits.size() <= 70;
                text += fits ? ' ' : '\n';
                line = fits ? line + 1 : 0;
            }
            text += digits;
            line += digits.size();
        }
        text += '\n';
    }
    return text;
}

namespace {
bool space(char c) { return std::string(" \t\n\r\v\f").find(c) != std::string::npos; }

// Reads a header number, skipping whitespace and comments before it.
long long header_number(const std::string& b, std::size_t& i) {
    for (;;) {
        while (i < b.size() && space(b[i])) ++i;
        // The line end that closes a comment is left for the whitespace loop, and the outer loop
        // goes round again because another comment may follow.
        if (i < b.size() && b[i] == '#') {
            while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
        } else {
            break;
        }
    }
    long long v = 0;
    std::size_t start = i;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') v = v * 10 + (b[i++] - '0');
    // -1 means that no digit was found, which a plain 0 could not tell from a written zero;
    // decode() refuses both.
    return i == start ? -1 : v;
}
}  // namespace

Image decode(const std::string& b) {
    Image image;
    if (b.size() < 3 || b[0] != 'P' || (b[1] != '2' && b[1] != '5')) {
        ADD_FAILURE() << "not a PGM image";
        return {};
    }
    const bool plain = b[1] == '2';
    std::size_t i = 2;
    long long cols = header_number(b, i);
    long long rows = header_number(b, i);
    long long maxval = header_number(b, i);
    if (cols < 1 || rows < 1 || maxval < 1 || i >= b.size()) {
        ADD_FAILURE() << "bad header";
        return {};
    }
    if (b[i] == '#') {
        while (b[i] != '\n' && b[i] != '\r') ++i;
    }
    ++i;  // the one whitespace byte before the raster
    image.cols = static_cast<int>(cols);
    image.rows = static_cast<int>(rows);
    image.maxval = static_cast<std::uint32_t>(maxval);
    const auto count = static_cast<std::size_t>(cols * rows);
    if (plain) {
        std::istringstream text(b.substr(i));
        unsigned long long v = 0;
        while (image.samples.size() < count && text >> v) {
            image.samples.push_back(static_cast<std::uint32_t>(v));
        }
    } else {
        const std::size_t width = maxval > 255 ? 2 : 1;
        for (std::size_t k = 0; k < count && i + width <= b.size(); ++k, i += width) {
            auto hi = static_cast<unsigned char>(b[i]);
            // With one byte a sample this reads the same byte as hi and goes unused.
            auto lo = static_cast<unsigned char>(b[i + width - 1]);
            image.samples.push_back(width == 2 ? (hi << 8 | lo) : hi);
        }
    }
    // The samples read so far are still returned with the failure; bytes after a complete raster
    // are ignored.
    if (image.samples.size() != count) ADD_FAILURE() << "short raster";
    return image;
}

Image naive_edges(const Image& in) {
    Image out = in;
    // The loops below visit interior pixels only, so this zero is the final value of the border,
    // and of every pixel when a side is under 3.
    std::fill(out.samples.begin(), out.samples.end(), 0u);
    for (int r = 1; r + 1 < in.rows; ++r) {
        for (int c = 1; c + 1 < in.cols; ++c) {
            auto p = [&](int dr, int dc) { return double(in.at(r + dr, c + dc)); };
            double gx = (p(-1, 1) - p(-1, -1)) + 2 * (p(0, 1) - p(0, -1)) +
                        (p(1, 1) - p(1, -1));
            double gy = (p(1, -1) + 2 * p(1, 0) + p(1, 1)) -
                        (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1));
            volatile double q = gx * gx;  // volatile: keep the products unfused
            volatile double q2 = gy * gy;
            double s = std::sqrt(q + q2) / 1.8;
            // Clamping comes before halving, so the largest output is half of maxval, truncated:
            // 255 gives 127.5, stored as 127.
            if (s > double(in.maxval)) s = double(in.maxval);
            out.samples[static_cast<std::size_t>(r * in.cols + c)] =
                static_cast<std::uint32_t>(s * 0.5);
        }
    }
    return out;
}

Image random_image(int cols, int rows, std::uint32_t maxval, std::uint32_t top,
                   unsigned seed) {
    std::mt19937 rng(seed);
    Image image{cols, rows, maxval, {}};
    // Mostly smooth regions with random steps, so that both small and
    // clamped gradients occur.
    std::uniform_int_distribution<std::uint32_t> any(0, top);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uint32_t level = any(rng);
    for (int k = 0; k < cols * rows; ++k) {
        int p = pick(rng);
        if (p == 0) level = any(rng);
        // Of the ten picks, 0 moves the level and also draws a separate sample, 1 and 2 draw a
        // lone outlier, and the other seven repeat the level.
        std::uint32_t v = p < 3 ? any(rng) : level;
        image.samples.push_back(v);
    }
    return image;
}

}  // namespace testing_pgm

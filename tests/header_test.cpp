// Headers, good and bad: each bad one with the message it must produce.
#include <gtest/gtest.h>

#include <string>

#include "support/pgm.h"
#include "support/run.h"

namespace {

using testing_run::Feed;
using testing_run::Result;
using testing_run::run;

struct Bad {
    std::string input;
    std::string message;  // after "edgefilter: "
};

const std::string kWidthRule = "must be a whole number from 1 to 2147483647";
const std::string kMaxvalRule = "must be a whole number from 1 to 65535";

const Bad kBadHeaders[] = {
    {"", "standard input is empty: expected a PGM image"},
    {"P", "bad magic number 'P' in standard input: not a PGM image, which starts with "
          "'P2' or 'P5'"},
    {"GIF89a", "bad magic number 'GI' in standard input: not a PGM image, which starts "
               "with 'P2' or 'P5'"},
    {"P8\n1 1 1\n", "bad magic number 'P8' in standard input: not a PGM image, which "
                    "starts with 'P2' or 'P5'"},
    {"\x89PNG", "bad magic number '\\x89P' in standard input: not a PGM image, which "
                "starts with 'P2' or 'P5'"},
    {"# comment\nP5\n3 3 255\n", "bad magic number '# ' in standard input: not a PGM "
                                 "image, which starts with 'P2' or 'P5'"},
    {"P1\n3 3\n", "standard input is a PBM (bitmap) image, not a PGM (grayscale) "
                  "image: convert it to grayscale first"},
    {"P4\n3 3\n", "standard input is a PBM (bitmap) image, not a PGM (grayscale) "
                  "image: convert it to grayscale first"},
    {"P3\n3 3 255\n", "standard input is a PPM (color) image, not a PGM (grayscale) "
                      "image: convert it to grayscale first"},
    {"P6\n3 3 255\n", "standard input is a PPM (color) image, not a PGM (grayscale) "
                      "image: convert it to grayscale first"},
    {"P7\nWIDTH 3\n", "standard input is a PAM (arbitrary map) image, not a PGM "
                      "(grayscale) image: convert it to grayscale first"},
    {"P53 3 255\n", "bad header in standard input: no whitespace after the magic number "
                    "'P5'"},
    {"P5\n0 3 255\n", "bad width '0' in standard input: " + kWidthRule},
    {"P5\n3 0 255\n", "bad height '0' in standard input: " + kWidthRule},
    {"P5\n-3 3 255\n", "bad width '-3' in standard input: " + kWidthRule},
    {"P5\n+3 3 255\n", "bad width '+3' in standard input: " + kWidthRule},
    {"P5\n3 -3 255\n", "bad height '-3' in standard input: " + kWidthRule},
    {"P5\n3x3 255\n", "bad width '3x3' in standard input: " + kWidthRule},
    {"P5\n2147483648 3 255\n", "bad width '2147483648' in standard input: " + kWidthRule},
    {"P5\n3 4294967296 255\n", "bad height '4294967296' in standard input: " + kWidthRule},
    {"P5\n" + std::string(1000, '9') + " 3 255\n",
     "bad width '" + std::string(20, '9') + "...' in standard input: " + kWidthRule},
    {"P5\n3 3 0\n", "bad maxval '0' in standard input: " + kMaxvalRule},
    {"P5\n3 3 65536\n", "bad maxval '65536' in standard input: " + kMaxvalRule},
    {"P5\n3 3 25a\n", "bad maxval '25a' in standard input: " + kMaxvalRule},
    {"P5\n3 3 -1\n", "bad maxval '-1' in standard input: " + kMaxvalRule},
    {"P5", "premature end of file in standard input: the header ends before the width"},
    {"P5\n3", "premature end of file in standard input: the header ends before the height"},
    {"P5\n3 3", "premature end of file in standard input: the header ends before the "
                "maxval"},
    {"P5\n3 3 255", "premature end of file in standard input: the header ends before the "
                    "raster"},
    {"P5\n# no end", "premature end of file in standard input: the header ends in a "
                     "comment before the width"},
    {"P5\n3 3 255#", "premature end of file in standard input: the header ends in a "
                     "comment before the raster"},
};

TEST(Header, BadHeadersAreNamed) {
    for (const Bad& bad : kBadHeaders) {
        Result result = run({}, bad.input, fed(Feed::kPipe));
        EXPECT_EQ(result.status, 1) << bad.input;
        EXPECT_EQ(result.out, "") << bad.input;
        EXPECT_EQ(result.err, "edgefilter: " + bad.message + "\n") << bad.input;
    }
}

TEST(Header, FileNameIsInTheMessage) {
    std::string path = testing_run::temp_file("bad maxval.pgm", "P5\n3 3 0\n");
    Result result = run({path});
    EXPECT_EQ(result.err, "edgefilter: bad maxval '0' in '" + path + "': " + kMaxvalRule +
                              "\n");
}

// Headers that are unusual but valid: the image must come through intact.
TEST(Header, CommentsAndWhitespaceAreAccepted) {
    const std::string raster = "\x0a\x09\x0d\x20\x00\xff\x10\x20\x30";  // 3x3, 8-bit
    const std::string raster_bytes(raster.data(), 9);
    struct Good {
        const char* name;
        std::string header;
    };
    const Good good[] = {
        {"plain header", "P5\n3 3\n255\n"},
        {"comments between every pair of tokens",
         "P5#a\n#b\n3#c\r3 # d\n255\n"},
        {"comment touching maxval ends the header", "P5 3 3 255#comment\n"},
        {"CR comment end ends the header", "P5 3 3 255#comment\r"},
        {"every whitespace byte", "P5\t\v\f\r\n 3\t3\v255\f"},
        {"leading zeros", "P5 003 0003 000255 "},
    };
    testing_pgm::Image in{3, 3, 255, {}};
    for (char c : raster_bytes) in.samples.push_back(static_cast<unsigned char>(c));
    const testing_pgm::Image expected = testing_pgm::naive_edges(in);
    for (const Good& g : good) {
        Result result = run({}, g.header + raster_bytes, fed(Feed::kPipe));
        ASSERT_EQ(result.status, 0) << g.name << ": " << result.err;
        EXPECT_EQ(result.out, "P5\n3 3\n255\n" + testing_pgm::raw_rows(expected, 3))
            << g.name;
    }
}

// Only one whitespace byte ends the header: with a CRLF header the LF is
// the first sample.
TEST(Header, CrlfHeaderKeepsTheLfAsASample) {
    const std::string raster("\x0a\x00\x00\x00\x00\x5a\x00\x00\x00", 9);
    Result result = run({}, "P5\r\n3 3\r\n255\r" + raster, fed(Feed::kPipe));
    ASSERT_EQ(result.status, 0) << result.err;
    // Centre: gx = 90 - 0 + 2 * (90 - 0)... from a[0] = 10 and m[2] = 90.
    testing_pgm::Image in{3, 3, 255, {10, 0, 0, 0, 0, 90, 0, 0, 0}};
    EXPECT_EQ(result.out, "P5\n3 3\n255\n" +
                              testing_pgm::raw_rows(testing_pgm::naive_edges(in), 3));
}

TEST(Header, BadPlainSamples) {
    const std::string at = " in standard input at row 1 of 3, sample 2 of 3: ";
    const Bad bad[] = {
        {"P2 3 3 255\n1 x 3\n", "bad sample" + at + "found 'x', expected a decimal number"},
        {"P2 3 3 255\n1 -2 3\n", "bad sample" + at + "found '-', expected a decimal number"},
        {"P2 3 3 255\n1 2a 3\n", "bad sample" + at + "found 'a', expected a decimal number"},
        {"P2 3 3 255\n1 #2 3\n", "bad sample" + at + "found '#', expected a decimal number"},
        {"P2 3 3 255\n1 4294967296 3\n", "sample too large" + at + "at most 4294967295"},
        {"P2 3 3 255\n1 99999999999999999999999 3\n",
         "sample too large" + at + "at most 4294967295"},
    };
    for (const Bad& b : bad) {
        Result result = run({}, b.input, fed(Feed::kPipe));
        EXPECT_EQ(result.status, 1) << b.input;
        EXPECT_EQ(result.err, "edgefilter: " + b.message + "\n") << b.input;
    }
}

TEST(Header, LastPlainSampleNeedsNoTrailingWhitespace) {
    Result result = run({}, "P2 3 3 65535\n0 0 4294967295 0 0 0 0 0 0", fed(Feed::kPipe));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string("P5\n3 3\n65535\n") + std::string(8, '\0') +
                              "\x7f\xff" + std::string(8, '\0'));
}

}  // namespace

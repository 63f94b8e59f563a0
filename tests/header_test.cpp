// Headers that are unusual but valid, and raster edge cases they lead to;
// refused headers are in refused_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/pgm.h"
#include "support/run.h"

namespace {

using testing_run::Feed;
using testing_run::Result;
using testing_run::run;

// Headers that are unusual but valid, PGM and grayscale PAM: the image
// must come through intact. Its first sample is an LF, which only the
// exact end of the header leaves in the raster.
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
        {"PAM as ImageMagick writes it",
         "P7\nWIDTH 3\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"},
        {"PAM without a tuple type, its lines in another order",
         "P7\nMAXVAL 255\nDEPTH 1\nHEIGHT 3\nWIDTH 3\nENDHDR\n"},
        {"PAM with comments, blank lines and blanks around its words",
         "P7 \n# made by hand\n\n  WIDTH\t3 \n#\nHEIGHT 3\n\t\nDEPTH   1\nMAXVAL 255\v\f\n"
         "TUPLTYPE  GRAYSCALE \t\nENDHDR  \n"},
        {"PAM with CRLF lines",
         "P7\r\nWIDTH 3\r\nHEIGHT 3\r\nDEPTH 1\r\nMAXVAL 255\r\nTUPLTYPE GRAYSCALE\r\n"
         "ENDHDR\r\n"},
        {"PAM with leading zeros", "P7\nWIDTH 003\nHEIGHT 03\nDEPTH 01\nMAXVAL 0255\nENDHDR\n"},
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

// A grayscale PAM's raster is a raw PGM's, two bytes a sample from maxval
// 256 on, and its output a PGM of the same size and maxval.
TEST(Header, GrayscalePamOfEveryMaxval) {
    for (const std::uint32_t maxval : {1u, 255u, 256u, 65535u}) {
        SCOPED_TRACE(maxval);
        const testing_pgm::Image in = testing_pgm::random_image(5, 4, maxval, maxval, 3);
        const std::string pgm = testing_pgm::encode(in, false);
        const std::string raster = pgm.substr(pgm.size() - (maxval > 255 ? 40 : 20));
        const std::string pam = "P7\nWIDTH 5\nHEIGHT 4\nDEPTH 1\nMAXVAL " +
                                std::to_string(maxval) + "\nTUPLTYPE GRAYSCALE\nENDHDR\n";
        for (const Feed feed : {Feed::kFile, Feed::kPipe}) {
            const Result result = run({}, pam + raster, fed(feed));
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, run({}, pgm, fed(feed)).out);
        }
    }
}

TEST(Header, LastPlainSampleNeedsNoTrailingWhitespace) {
    Result result = run({}, "P2 3 3 65535\n0 0 4294967295 0 0 0 0 0 0", fed(Feed::kPipe));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string("P5\n3 3\n65535\n") + std::string(8, '\0') +
                              "\x7f\xff" + std::string(8, '\0'));
}

}  // namespace

// Real files written by other projects (see corpus/SOURCES.tsv).
#include <gtest/gtest.h>

#include <string>

#include "support/pgm.h"
#include "support/run.h"

namespace {

using testing_run::Feed;
using testing_run::Result;
using testing_run::run;

// EDGEFILTER_CORPUS is a macro from outside this code and must convert to a string. The same path
// goes to the program and into the messages expected of it, so both spell it alike.
std::string corpus(const std::string& name) { return std::string(EDGEFILTER_CORPUS) + "/" + name; }

TEST(Corpus, ValidImagesMatchTheReference) {
    for (const char* name :
         {"imagemagick/input_p2.pgm", "imagemagick/input_p5.pgm", "libjpeg-turbo/monkey16.pgm",
          "pillow/16_bit_binary.pgm", "pillow/hopper_8bit_plain.pgm",
          "pillow/hopper_16bit_plain.pgm", "stb/basi0g16.pgm", "stb/comment.pgm",
          "stb/ctfn0g04.pgm", "wuffs/hippopotamus.pgm"}) {
        SCOPED_TRACE(name);
        // The expected samples are computed from the very bytes the program reads, so a new file
        // needs only its name in the list, no stored result.
        testing_pgm::Image in = testing_pgm::decode(testing_run::read_file(corpus(name)));
        Result result = run({corpus(name)}, "", fed(Feed::kNone));
        // A failed run ends the whole test here, so the names after it are not tried; its output
        // is then never decoded as an image.
        ASSERT_EQ(result.status, 0) << result.err;
        // Only the samples are compared, after decoding: neither the output's header nor its raw
        // or plain form is checked here.
        EXPECT_EQ(testing_pgm::decode(result.out).samples, testing_pgm::naive_edges(in).samples);
    }
}

// The commands a refusal offers for the file: ImageMagick's with the options
// given, then vips' where vips reads the format itself.
std::string commands(const char* name, const std::string& options, bool vips) {
    const std::string file = "'" + corpus(name) + "'";
    // The directory goes first, so that the last dot is looked for in the file name alone, and
    // only the last extension is cut: "flower_small.ga.depth8.pam" gives
    // "flower_small.ga.depth8-edges.pgm". A name without a dot would make resize throw.
    std::string stem = corpus(name);
    stem = stem.substr(stem.rfind('/') + 1);
    stem.resize(stem.rfind('.'));
    const std::string tail = " | edgefilter > '" + stem + "-edges.pgm'";
    std::string text = ", e.g. with ImageMagick:\n  convert " + file + " " + options + " pgm:-" +
                       tail;
    // The vips form is fixed at b-w, so this does not fit a file whose hint says grey16, as the
    // 16-bit PNG's does in codec_test.cpp.
    if (vips) {
        text += "\nor, beyond ImageMagick's size limits (16000 pixels a side, 128 megapixels on "
                "Debian), with vips:\n  vips colourspace " + file + " .pgm b-w" + tail;
    }
    return text;
}

TEST(Corpus, BrokenFilesAreRefusedWithTheReason) {
    struct Broken {
        const char* name;
        std::string message;  // what follows the quoted file name
    };
    // The same reason is expected of each .ppm file below, whatever else its header holds: the
    // format is refused first.
    const std::string ppm = " is a PPM (color) image, not a PGM (grayscale) image: convert it to "
                            "grayscale first";
    const Broken broken[] = {
        {"image-rs/no_magic.pnm", ": not a PGM image, which starts with 'P2' or 'P5'"},
        // A PNG file under a .pbm name.
        {"pillow/courB08.pbm",
         " is a PNG image, not a PGM (grayscale) image: convert it to grayscale PGM first" +
             commands("pillow/courB08.pbm", "-colorspace Gray", true)},
        {"imagemagick/input_p6.ppm",
         ppm + commands("imagemagick/input_p6.ppm", "-colorspace Gray", true)},
        {"image-rs/color_maxval_zero.ppm",
         ppm + commands("image-rs/color_maxval_zero.ppm", "-colorspace Gray", true)},
        {"pillow/negative_size.ppm",
         ppm + commands("pillow/negative_size.ppm", "-colorspace Gray", true)},
        {"libjxl-testdata/flower_small.ga.depth8.pam",
         " is a PAM image of gray and alpha (tuple type 'GRAYSCALE_ALPHA'): drop the alpha "
         "channel first" +
             commands("libjxl-testdata/flower_small.ga.depth8.pam", "-alpha off", false)},
        {"image-rs/pam_without_depth.pnm", ": no DEPTH line"},
        {"image-rs/pam_every_tuple_type.pnm", ": unknown header line 'GARBAGE'"},
        {"image-rs/width_zero.pgm", ": must be a whole number from 1 to 2147483647"},
        {"image-rs/maxval_zero.pgm", ": must be a whole number from 1 to 65535"},
        {"image-rs/no_space_after_magic_plain.pgm", ": no whitespace after the magic number 'P2'"},
        {"image-rs/no_space_after_magic_raw.pgm", ": no whitespace after the magic number 'P5'"},
        {"image-rs/header_ends_after_maxval.pgm", ": the header ends before the raster"},
        {"image-rs/too_small_truncated.pgm", "the image is too small"},
        {"image-rs/too_small_junk.pgm", "the image is too small"},
        {"image-rs/too_small_sample_above_maxval.pgm", "the image is too small"},
    };
    for (const Broken& b : broken) {
        // The checks below are EXPECTs, so one wrong refusal does not hide the others.
        Result result = run({corpus(b.name)}, "", fed(Feed::kNone));
        EXPECT_EQ(result.status, 1) << b.name;
        EXPECT_EQ(result.out, "") << b.name;
        const std::string tail = b.message + "\n";
        // Only the end of the error text is compared, newline included; what comes before it is
        // shown on failure but not checked. The size test must come first: with a shorter text the
        // unsigned subtraction would wrap and compare would throw.
        EXPECT_TRUE(result.err.size() >= tail.size() &&
                    result.err.compare(result.err.size() - tail.size(), tail.size(), tail) == 0)
            << b.name << ": " << result.err;
    }
}

}  // namespace

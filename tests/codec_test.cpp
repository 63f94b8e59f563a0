// The codec alone, on bytes in memory: each failure of the decoder as the
// Status it returns (outcome, exact message, row and sample), read like a
// regular file and like a pipe; and images decoded, encoded to memory and
// decoded again. This program links the codec and nothing of the shell or
// the descriptors: that it links at all shows that the codec stands alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "decoder.h"
#include "encoder.h"
#include "status.h"

namespace {

using namespace std::string_literals;  // "...\0..."s keeps its NULs
using vorlim::MemorySource;
using vorlim::Outcome;
using vorlim::Status;
using Like = MemorySource::Like;

const char* like_name(Like like) { return like == Like::file ? "file" : "pipe"; }

vorlim::Naming naming() {
    vorlim::Naming names;
    names.where = "'in.pnm'";
    names.name = "in.pnm";
    return names;
}

// An image as decoded, or the first failure on the way.
struct Decoded {
    Status status;
    vorlim::Header header;
    std::vector<gray> samples;  // the rows read, in order
};

// Decodes the header and every row of the decoder's next image.
Decoded decode(vorlim::Decoder& decoder) {
    Decoded got;
    got.status = decoder.read_header(got.header);
    if (!got.status.ok()) return got;
    std::vector<gray> row(static_cast<std::size_t>(got.header.cols));
    for (int r = 0; r < got.header.rows; ++r) {
        got.status = decoder.read_row(row.data(), got.header.cols, got.header.maxval,
                                      got.header.format);
        if (!got.status.ok()) return got;
        got.samples.insert(got.samples.end(), row.begin(), row.end());
    }
    return got;
}

// Decodes one image from source, with a decoder of its own.
Decoded decode(vorlim::Source& source) {
    vorlim::Decoder decoder(source, naming());
    return decode(decoder);
}

Decoded decode(const std::string& bytes, Like like) {
    MemorySource source(bytes.data(), bytes.size(), like);
    return decode(source);
}

// The image encoded, raw or plain, to memory; fails the test on a failure.
std::string encode(const Decoded& image, bool plain) {
    vorlim::MemorySink sink;
    vorlim::Encoder encoder(sink);
    const vorlim::Header& h = image.header;
    Status status = encoder.write_header(h.cols, h.rows, h.maxval, plain);
    EXPECT_TRUE(status.ok()) << status.message();
    const auto cols = static_cast<std::size_t>(h.cols);
    for (std::size_t r = 0; r < static_cast<std::size_t>(h.rows) && status.ok(); ++r) {
        status = encoder.write_row(image.samples.data() + r * cols, h.cols, h.maxval, plain);
        EXPECT_TRUE(status.ok()) << status.message();
    }
    status = encoder.flush();
    EXPECT_TRUE(status.ok()) << status.message();
    return sink.bytes;
}

// What a hint of another format ends with: the two commands that convert
// in.pnm, the second with vips' form for its sample size.
std::string commands(const char* imagemagick, const char* vips) {
    return std::string(", e.g. with ImageMagick:\n  convert './in.pnm' ") + imagemagick +
           " pgm:- | edgefilter > 'in-edges.pgm'\nor, beyond ImageMagick's size limits (16000 "
           "pixels a side, 128 megapixels on Debian), with vips:\n  vips colourspace './in.pnm' "
           ".pgm " +
           vips + " | edgefilter > 'in-edges.pgm'";
}

struct FailureCase {
    const char* what;
    std::string bytes;
    Outcome outcome;
    std::string message;       // read like a regular file
    std::string pipe_message;  // read like a pipe, where it differs
    int row;
    int sample;
};

// A PNG's signature and IHDR chunk for 1 x 1 pixels of 16-bit gray.
const std::string kPng16 = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\1\0\0\0\1\x10\0\0\0\0"s;

const std::vector<FailureCase>& failure_cases() {
    static const std::vector<FailureCase> cases = {
        {"empty input", "", Outcome::no_image, "'in.pnm' is empty: expected a PGM image", "", 0, 0},
        {"bad magic", "XY\n1 1\n255\n\0"s, Outcome::malformed,
         "bad magic number 'XY' in 'in.pnm': not a PGM image, which starts with 'P2' or 'P5'", "",
         0, 0},
        {"whitespace before the magic", "\nP5\n1 1\n255\n\0"s, Outcome::malformed,
         "bad magic number '\\x0aP' in 'in.pnm': whitespace before the magic number, which comes "
         "first ('P2' or 'P5'); in a stream of images, the next starts right after a raw "
         "raster's last byte, or after a plain raster's last sample and one whitespace byte",
         "", 0, 0},
        {"magic run into the width", "P52 2\n255\n", Outcome::malformed,
         "bad header in 'in.pnm': no whitespace after the magic number 'P5'", "", 0, 0},
        {"width zero", "P5\n0 2\n255\n", Outcome::malformed,
         "bad width '0' in 'in.pnm': must be a whole number from 1 to 2147483647", "", 0, 0},
        {"height above int", "P5\n2 2147483648\n255\n", Outcome::malformed,
         "bad height '2147483648' in 'in.pnm': must be a whole number from 1 to 2147483647", "",
         0, 0},
        {"maxval above 16 bits", "P2\n2 2\n65536\n", Outcome::malformed,
         "bad maxval '65536' in 'in.pnm': must be a whole number from 1 to 65535", "", 0, 0},
        {"header ends before the height", "P5\n2", Outcome::truncated,
         "premature end of file in 'in.pnm': the header ends before the height", "", 0, 0},
        {"header ends in a comment", "P5\n2 2\n# maxval next", Outcome::truncated,
         "premature end of file in 'in.pnm': the header ends in a comment before the maxval", "",
         0, 0},
        {"header ends before the raster", "P5\n2 2\n255", Outcome::truncated,
         "premature end of file in 'in.pnm': the header ends before the raster", "", 0, 0},
        {"PAM without maxval", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nENDHDR\n", Outcome::malformed,
         "bad PAM header in 'in.pnm': no MAXVAL line", "", 0, 0},
        {"plain sample not a number", "P2\n3 2\n255\n1 2 3\n4 x 6\n", Outcome::malformed,
         "bad sample in 'in.pnm' at row 2 of 2, sample 2 of 3: found 'x', expected a decimal "
         "number",
         "", 2, 2},
        {"plain raster ends early", "P2\n3 2\n255\n1 2 3\n4", Outcome::truncated,
         "premature end of file in 'in.pnm' at row 2 of 2, sample 2 of 3", "", 2, 2},
        // The header is 11 bytes, the raster 6: a file can say how far it
        // falls short, a pipe cannot.
        {"raw raster ends early", "P5\n3 2\n255\n\1\2\3\4"s, Outcome::truncated,
         "premature end of file in 'in.pnm' at row 2 of 2: the file has 15 bytes, the image "
         "needs 17",
         "premature end of file in 'in.pnm' at row 2 of 2", 2, 0},
        {"raw raster ends in a 16-bit sample", "P5\n2 1\n65535\n\1\2\3"s,
         Outcome::truncated,
         "premature end of file in 'in.pnm' at row 1 of 1: the file has 16 bytes, the image "
         "needs 17",
         "premature end of file in 'in.pnm' at row 1 of 1", 1, 0},
        // A row wider than the decoder's buffer in a file too short for it
        // fails with the header, before any row is allocated.
        {"wide row in a short file", "P5\n300000 1\n255\nabc", Outcome::truncated,
         "premature end of file in 'in.pnm' at row 1 of 1: the file has 19 bytes, the image "
         "needs 300016",
         "premature end of file in 'in.pnm' at row 1 of 1", 1, 0},
        {"PPM", "P6\n1 1\n255\n\1\2\3", Outcome::malformed,
         "'in.pnm' is a PPM (color) image, not a PGM (grayscale) image: convert it to grayscale "
         "first" + commands("-colorspace Gray", "b-w"),
         "", 0, 0},
        {"16-bit PNG", kPng16, Outcome::malformed,
         "'in.pnm' is a PNG image, not a PGM (grayscale) image: convert it to grayscale PGM "
         "first" + commands("-colorspace Gray", "grey16"),
         "", 0, 0},
    };
    return cases;
}

TEST(Decoder, EachFailureIsItsStatus) {
    for (const FailureCase& c : failure_cases()) {
        for (const Like like : {Like::file, Like::pipe}) {
            const Decoded got = decode(c.bytes, like);
            const std::string& message =
                like == Like::pipe && !c.pipe_message.empty() ? c.pipe_message : c.message;
            const std::string what = std::string(c.what) + ", like a " + like_name(like);
            EXPECT_EQ(got.status.outcome(), c.outcome) << what;
            EXPECT_EQ(got.status.message(), message) << what;
            EXPECT_EQ(got.status.row(), c.row) << what;
            EXPECT_EQ(got.status.sample(), c.sample) << what;
        }
    }
}

// A source and a sink that fail as a device does: the system's reason,
// with the name the caller gave.
TEST(Codec, FailedReadAndWriteNameTheirEnds) {
    struct BrokenSource : vorlim::Source {
        long read(unsigned char*, std::size_t) override {
            errno = EIO;
            return -1;
        }
    } source;
    const Decoded read = decode(source);
    EXPECT_EQ(read.status.outcome(), Outcome::unreadable);
    EXPECT_EQ(read.status.message(), "error reading 'in.pnm': " + std::string(std::strerror(EIO)));

    struct FullSink : vorlim::Sink {
        bool write(const unsigned char*, std::size_t) override {
            errno = ENOSPC;
            return false;
        }
    } sink;
    vorlim::Encoder encoder(sink);
    encoder.name("'out.pgm'");
    const gray row[2] = {1, 2};
    ASSERT_TRUE(encoder.write_header(2, 1, 255, false).ok());
    ASSERT_TRUE(encoder.write_row(row, 2, 255, false).ok());  // buffered
    const Status flushed = encoder.flush();
    EXPECT_EQ(flushed.outcome(), Outcome::unwritable);
    EXPECT_EQ(flushed.message(),
              "error writing 'out.pgm': " + std::string(std::strerror(ENOSPC)));
}

// A sample above maxval is the caller's bug: refused, not written.
TEST(Encoder, SampleAboveMaxvalIsMisuse) {
    for (const bool plain : {false, true}) {
        vorlim::MemorySink sink;
        vorlim::Encoder encoder(sink);
        const gray row[3] = {1, 256, 2};
        ASSERT_TRUE(encoder.write_header(3, 1, 255, plain).ok());
        const Status status = encoder.write_row(row, 3, 255, plain);
        EXPECT_EQ(status.outcome(), Outcome::misuse) << plain;
        EXPECT_EQ(status.message(), "internal error: sample 256 above maxval 255 in an output row")
            << plain;
    }
}

struct RoundTrip {
    const char* what;
    std::string bytes;
    bool plain;  // the form encoded
    std::string encoded;
};

TEST(Codec, DecodedImagesEncodeAsExpectedAndReadBackTheSame) {
    const std::vector<RoundTrip> cases = {
        {"raw 8-bit", "P5\n3 2\n255\n\0\x7f\xff\1\2\3"s, false,
         "P5\n3 2\n255\n\0\x7f\xff\1\2\3"s},
        {"raw 16-bit, big-endian", "P5\n2 2\n65535\n\0\1\xff\xfe\x12\x34\0\0"s,
         false, "P5\n2 2\n65535\n\0\1\xff\xfe\x12\x34\0\0"s},
        {"raw 8-bit to plain", "P5\n3 1\n255\n\0\x0a\xff"s, true,
         "P2\n3 1\n255\n0 10 255\n"},
        {"plain 8-bit, comments and any whitespace", "P2 # made by hand\n3\t2\r\n255\n0   255\n 7 8\n9 10",
         true, "P2\n3 2\n255\n0 255 7\n8 9 10\n"},
        {"plain 16-bit", "P2\n2 2\n65535\n65535 258\n0 00001\n", true,
         "P2\n2 2\n65535\n65535 258\n0 1\n"},
        {"plain 16-bit to raw", "P2\n2 1\n65535\n65535 258\n", false,
         "P5\n2 1\n65535\n\xff\xff\1\2"s},
        {"grayscale PAM to raw",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 300\nTUPLTYPE GRAYSCALE\nENDHDR\n\1\x2c\0\5"s,
         false, "P5\n2 1\n300\n\1\x2c\0\5"s},
    };
    for (const RoundTrip& c : cases) {
        const Decoded file = decode(c.bytes, Like::file);
        ASSERT_TRUE(file.status.ok()) << c.what << ": " << file.status.message();
        const Decoded pipe = decode(c.bytes, Like::pipe);
        ASSERT_TRUE(pipe.status.ok()) << c.what << ": " << pipe.status.message();
        EXPECT_EQ(pipe.samples, file.samples) << c.what;

        const std::string encoded = encode(file, c.plain);
        EXPECT_EQ(encoded, c.encoded) << c.what;
        const Decoded again = decode(encoded, Like::pipe);
        ASSERT_TRUE(again.status.ok()) << c.what << ": " << again.status.message();
        EXPECT_EQ(again.header.cols, file.header.cols) << c.what;
        EXPECT_EQ(again.header.rows, file.header.rows) << c.what;
        EXPECT_EQ(again.header.maxval, file.header.maxval) << c.what;
        EXPECT_EQ(again.header.format, c.plain ? vorlim::kPlain : vorlim::kRaw) << c.what;
        EXPECT_EQ(again.samples, file.samples) << c.what;
    }
}

// From a pipe, nothing after a raw image is read with it: the images of
// one stream decode one after the other, each from where the last ended,
// and then the input holds no image. (A plain raster is read in whole
// buffers: it comes last where each image has a decoder of its own.)
TEST(Decoder, ImagesOfOneStreamFromAPipe) {
    const std::string stream = "P5\n2 1\n255\n\7\x50"s +
                               "P5\n1 1\n65535\n\1\0"s + "P2\n1 2\n9\n4\n5\n";
    MemorySource source(stream.data(), stream.size(), Like::pipe);
    const std::vector<std::vector<gray>> want = {{7, 0x50}, {256}, {4, 5}};
    for (const std::vector<gray>& samples : want) {
        const Decoded got = decode(source);
        ASSERT_TRUE(got.status.ok()) << got.status.message();
        EXPECT_EQ(got.samples, samples);
    }
    EXPECT_EQ(decode(source).status.outcome(), Outcome::no_image);
}

// One decoder reads the images of a stream in turn, as the operations do
// with one FILE*: after a raw image from a pipe, the next header is read
// as the first was, not taken for the end of the input; after a plain one,
// from the bytes read ahead with it.
TEST(Decoder, OneDecoderReadsEachImageOfAPipe) {
    const std::string stream = "P5\n2 1\n255\n\7\x50"s + "P2\n1 2\n9\n4\n5\n" +
                               "P5\n1 1\n65535\n\1\0"s;
    for (const Like like : {Like::pipe, Like::file}) {
        SCOPED_TRACE(like_name(like));
        MemorySource source(stream.data(), stream.size(), like);
        vorlim::Decoder decoder(source, naming());
        const std::vector<std::vector<gray>> want = {{7, 0x50}, {4, 5}, {256}};
        for (const std::vector<gray>& samples : want) {
            const Decoded got = decode(decoder);
            ASSERT_TRUE(got.status.ok()) << got.status.message();
            EXPECT_EQ(got.samples, samples);
        }
        EXPECT_EQ(decode(decoder).status.outcome(), Outcome::no_image);
    }
}

}  // namespace

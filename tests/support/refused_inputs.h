// Every refused input, header or raster, in one table with the message it
// must produce and the output written before it. The rule texts the
// messages quote are defined once, here. refused_test.cpp runs each case
// and checks it; golden_test.cpp records what the program prints for each
// input (tests/golden). To add a case, add a row.
#ifndef EDGEFILTER_TESTS_REFUSED_INPUTS_H
#define EDGEFILTER_TESTS_REFUSED_INPUTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "support/pgm.h"

namespace testing_refused {

// The rules a bad field breaks, as the messages state them.
inline const std::string kWidthRule = "must be a whole number from 1 to 2147483647";
// 2147483647 is 2^31 - 1, the largest 32-bit signed int, and is itself valid: the raster case of
// that height gets past the header and fails only at row 4. The value quoted before a rule is cut
// after 20 characters, so the 20-digit 2^64 appears whole while a 21-digit height ends in "...".
inline const std::string kHeightRule = "must be a whole number from 1 to 2147483647";
// 65535 is the most that two bytes a sample can hold. The cases just above it, 65536 and 65536 +
// 255 = 65791, would turn into 0 and 255 if the value were cut to 16 bits before the check.
// refused_test.cpp also uses this text for a file given by name.
inline const std::string kMaxvalRule = "must be a whole number from 1 to 65535";
// Follows a quote of the first two bytes at most, with bytes that do not print in hex. A format is
// named only when its whole signature is there: "GIF8" ends in this text, quoted as 'GI', while
// "GIF89a" gets the conversion hint from other().
inline const std::string kNotPgm = "not a PGM image, which starts with 'P2' or 'P5'";
// Takes the place of kNotPgm when the very first byte is whitespace. The longer text covers
// streams, where a stray line end after one image arrives as the first byte of the next: a newline
// before "P5" is quoted as '\x0aP'.
inline const std::string kWhitespace =
    "whitespace before the magic number, which comes first ('P2' or 'P5'); in a stream of "
    "images, the next starts right after a raw raster's last byte, or after a plain raster's "
    "last sample and one whitespace byte";
// Joins the two commands of a hint, which is why it starts in lower case and ends in a newline:
// commands() puts it on its own line after the convert command and adds the vips command below it.
// Rows without a vips command do not contain it.
inline const std::string kLimits =
    "or, beyond ImageMagick's size limits (16000 pixels a side, 128 megapixels on Debian), "
    "with vips:\n";
// Comes after the size, as in "2x3: ". An edge needs all eight neighbours, so with fewer than 3
// columns or rows there is no pixel to compute. The case with the largest height has no raster at
// all and still expects this text, so the size has to be checked before any raster is read.
inline const std::string kTooSmall = "the image is too small";

// Which part of the input is refused.
enum class Part { magic, header, size, raster };

// One row of the table, filled by position: reordering the members would shift the values of every
// row. The last two have defaults, so most rows stop at out; the row for empty input spells out an
// empty from_file only to reach status.
struct Refused {
    // Also decides how a case is run: refused_test.cpp sends magic rows a byte at a time as well,
    // and the others only as a file and through a pipe.
    Part part;
    // A bare pointer that the row does not own. String literals last for the whole run; text from
    // a temporary string would dangle once the table is built.
    const char* what;
    // A literal given directly is converted as a C string and ends at its first NUL; bytes() keeps
    // what follows.
    std::string input;
    // The test adds the program name in front, then from_file for regular files, then the final
    // newline, so a row holds none of these.
    std::string message;  // after "edgefilter: "
    // Empty for input refused by its magic, header or size, since nothing is written until those
    // pass. Raster cases start with the output header, even where the first sample is already bad.
    std::string out;      // standard output, exactly: what was written before
    // After the message when the input is a regular file: a raw raster that
    // ends early also says how many bytes the file has and the image needs.
    std::string from_file = "";
    int status = 1;  // 2: no image at all, as at the end of a stream of images
};

// A string literal that may hold NUL bytes.
template <std::size_t N>
inline std::string bytes(const char (&literal)[N]) {
    // N counts the NUL that the compiler adds to a literal, so N - 1 is the text's own length.
    // Giving the length keeps embedded NULs: kRaster comes out as 9 bytes, where the constructor
    // that takes only a pointer would stop after the first.
    return std::string(literal, N - 1);
}

// A 3 by 3 raster whose first sample shows in the centre's output.
inline const std::string kRaster = bytes("\x20\x00\x00\x00\x00\x00\x00\x00\x09");

// The first n output rows of the program for a 3 by 3 image of kRaster.
inline std::string first_rows_of_raster(int n) {
    // The corners 32 and 9 give the centre gx = 9 - 32 = -23 and gy = 9 - 32 = -23. The root of
    // 529 + 529 is about 32.53; divided by 1.8 and halved it is about 9.04, stored as 9. If the
    // first sample were lost, the centre would be 3.
    const testing_pgm::Image in = testing_pgm::decode("P5 3 3 255\n" + kRaster);
    // The case with the largest height asks for 2 rows, the bytes 0 0 0 and 0 9 0. A third would
    // not match there: row 3 is the zero border in this small image, but in the tall one it is an
    // inner row that needs row 4, which never arrives.
    return testing_pgm::raw_rows(testing_pgm::naive_edges(in), n);
}

// The commands a refusal offers: ImageMagick's, with the options given,
// and vips' where vips reads the format itself. Standard input has no name
// to show: a placeholder stands for it.
inline std::string commands(const std::string& options, const std::string& extension, bool vips) {
    // The same placeholder stands in for a file name that holds a control character, as
    // HintsQuoteTheFileNameForTheShell expects.
    const std::string file = "FILE." + extension;
    // Shared by both commands, so that each pipes its PGM into the program and names the edges
    // alike, without the input's extension.
    const std::string tail = " | edgefilter > FILE-edges.pgm";
    // The leading comma continues the sentence of the caller, and "pgm:-" makes convert write PGM
    // to its standard output for the pipe. There is no newline at the end because the test adds
    // the last one.
    std::string text = ", e.g. with ImageMagick:\n  convert " + file + " " + options + " pgm:-" +
                       tail;
    // With vips false, as for BMP and PAM, the hint ends after the convert command, and the size
    // limits go unmentioned since no alternative follows.
    if (vips) text += "\n" + kLimits + "  vips colourspace " + file + " .pgm b-w" + tail;
    return text;
}

// The message for an image in another format, with its hint.
inline std::string other(const std::string& format, const std::string& extension,
                         bool vips = true) {
    // The format brings its own article, as in "a PNG", so that the sentence reads on. The vips
    // command is included unless a row turns it off, as the BMP row does.
    return "standard input is " + format + " image, not a PGM (grayscale) image: convert " +
           "it to grayscale PGM first" + commands("-colorspace Gray", extension, vips);
}

// The messages for the other members of the family.
inline const std::string kBitmap =
    "whose edge image would be all zero (maxval 1): convert it to a PGM image with maxval 255 "
    "first";
// Built during start-up by a call to commands(), which reads kLimits. Inline variables are
// initialized in the order of their definitions when every source file sees the same order, so
// kLimits has to stay above this line; below it, the call would read a string not yet constructed.
inline const std::string kPpm =
    "standard input is a PPM (color) image, not a PGM (grayscale) image: convert it to "
    "grayscale first" +
    commands("-colorspace Gray", "ppm", true);
// Asks for "-depth 8" instead of a gray colorspace, as a bitmap has no color to remove and only
// its maxval is in the way. At maxval 1 the strongest edge is clamped to 1, halved to 0.5 and
// truncated to 0, hence the all-zero edge image. Both kBitmap and kLimits must be defined before
// it.
inline const std::string kPbm =
    "standard input is a PBM (bitmap) image, " + kBitmap + commands("-depth 8", "pbm", true);
// Covers more than color: every tuple type and depth that is neither grayscale, bitmap nor gray
// with alpha ends here, such as 'HEAT' with depth 1 or 'GRAYSCALE' with depth 2. The argument is
// the phrase that says what was found, and it leaves the tuple type out when the header gave none,
// as in "depth 3".
inline std::string pam_in_color(const std::string& what) {
    return "standard input is a PAM image of " + what +
           ", not a grayscale one (depth 1, tuple type GRAYSCALE or none): convert it to "
           "grayscale first" +
           commands("-colorspace Gray", "pam", false);
}

// A PAM header of a 3 by 3 image, with the lines given between its size
// and ENDHDR.
inline std::string pam(const std::string& lines) {
    // Each line passed in must bring its own newline, or ENDHDR would run into the last one. As
    // the size is already here, passing another WIDTH makes the duplicate case, while headers that
    // lack WIDTH or stop before ENDHDR are written out in their rows.
    return "P7\nWIDTH 3\nHEIGHT 3\n" + lines + "ENDHDR\n";
}

// The table: every refused input with its message and output.
inline std::vector<Refused> refused_inputs() {
    // Starts with a space so that it can follow a quoted value directly. It holds for the file
    // runs too, since the test gives the program no operand and feeds each input through standard
    // input.
    const std::string in = " in standard input";
    // Rows and samples count from 1, and the position is that of the sample being read. In "1 2a
    // 3" the 'a' touches the digits of sample 2, so the error belongs to sample 2 and not to the
    // next one.
    const std::string at_2_of_3 = in + " at row 1 of 3, sample 2 of 3: ";
    // Has no colon at the end, unlike at_2_of_3, because the premature end message stops here; the
    // bad sample rows add their own.
    const std::string at_1_of_3 = in + " at row 1 of 3, sample 1 of 3";
    // What the program writes, not what it reads: plain and PAM inputs also get a raw P5 header.
    // In the two cases cut inside row 3, only the zero top row follows it, because the centre of
    // row 2 cannot be computed before row 3 is complete.
    const std::string header_3x3 = "P5\n3 3\n255\n";
    // Rows long enough for the plain parser's 64-byte blocks: a bad byte in
    // the middle of the second row, where a block classifies it.
    std::string sevens;
    // Gives 80 samples in 160 characters. The long cases also append the whole string after the
    // bad byte, so that byte is not near the end of the input, where a parser might leave its
    // block path.
    for (int i = 0; i < 80; ++i) sevens += "7 ";
    // With 50 columns, the 80 samples fill row 1 and the first 30 places of row 2, so whatever is
    // appended next is sample 31 of row 2.
    const std::string long_rows = "P2 50 3 255\n" + sevens.substr(0, 160);
    // Depends on the 80 samples above and the width of 50; change either and this position moves.
    // The two bad bytes sit just past the accepted ranges: ':' comes right after '9', and 0x0e
    // right after carriage return, the last of the whitespace codes, so a range test that is off
    // by one would let them through.
    const std::string at_31_of_50 = in + " at row 2 of 3, sample 31 of 50: ";
    // Each row completes this with the field that is missing, adding "in a comment" where one was
    // still open. PAM rows write their own text, because they speak of the PAM header.
    const std::string ends_before = "premature end of file" + in + ": the header ends ";
    // The sizes in from_file count header and raster. For the largest height the header is 20
    // bytes: 20 + 9 = 29 are there, and 20 + 3 * 2147483647 = 6442450961 are needed, more than 32
    // bits hold. Changing the spacing of an input header changes both numbers. The NUL-separated
    // row splits its literal after \0 because a digit right behind it would join the octal escape
    // and make another byte.
    return {
        // Magic.
        {Part::magic, "empty input", "", "standard input is empty: expected a PGM image", "", "",
         2},
        {Part::magic, "a newline", "\n", "bad magic number '\\x0a'" + in + ": " + kWhitespace,
         ""},
        {Part::magic, "a newline before the magic", "\nP5 3 3 255\n" + kRaster,
         "bad magic number '\\x0aP'" + in + ": " + kWhitespace, ""},
        {Part::magic, "CR LF after a plain image", "\r\nP2 3 3 255\n",
         "bad magic number '\\x0d\\x0a'" + in + ": " + kWhitespace, ""},
        {Part::magic, "a space before the magic", " P5",
         "bad magic number ' P'" + in + ": " + kWhitespace, ""},
        {Part::magic, "one byte", "P", "bad magic number 'P'" + in + ": " + kNotPgm, ""},
        {Part::magic, "GIF cut short", "GIF8", "bad magic number 'GI'" + in + ": " + kNotPgm, ""},
        {Part::magic, "P8", "P8\n1 1 1\n", "bad magic number 'P8'" + in + ": " + kNotPgm, ""},
        {Part::magic, "PNG cut short", "\x89PNG",
         "bad magic number '\\x89P'" + in + ": " + kNotPgm, ""},
        {Part::magic, "RIFF, not WebP", bytes("RIFF\x24\0\0\0WAVEfmt "),
         "bad magic number 'RI'" + in + ": " + kNotPgm, ""},
        {Part::magic, "text that starts with BM", "BMX is not an image\n",
         "bad magic number 'BM'" + in + ": " + kNotPgm, ""},
        // Formats given by mistake, named, with the conversion to try.
        {Part::magic, "PNG", bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), other("a PNG", "png"), ""},
        {Part::magic, "JPEG", "\xff\xd8\xff\xe0\x00\x10JFIF", other("a JPEG", "jpg"), ""},
        {Part::magic, "GIF87a", "GIF87a\x03\x00", other("a GIF", "gif"), ""},
        {Part::magic, "GIF89a", "GIF89a\x03\x00", other("a GIF", "gif"), ""},
        {Part::magic, "TIFF, little-endian", bytes("II*\0\x08\0\0\0"), other("a TIFF", "tif"), ""},
        {Part::magic, "TIFF, big-endian", bytes("MM\0*\0\0\0\x08"), other("a TIFF", "tif"), ""},
        {Part::magic, "BigTIFF", bytes("II+\0\x08\0\0\0"), other("a TIFF", "tif"), ""},
        {Part::magic, "BMP", bytes("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0"),
         other("a BMP", "bmp", false), ""},
        {Part::magic, "WebP", bytes("RIFF\x24\0\0\0WEBPVP8 "), other("a WebP", "webp"), ""},
        {Part::magic, "comment before the magic", "# comment\nP5\n3 3 255\n",
         "bad magic number '# '" + in + ": " + kNotPgm, ""},
        {Part::magic, "lower-case magic", "p5 3 3 255\n" + kRaster,
         "bad magic number 'p5'" + in + ": " + kNotPgm, ""},
        {Part::magic, "byte order mark before the magic", "\xef\xbb\xbfP5 3 3 255\n" + kRaster,
         "bad magic number '\\xef\\xbb'" + in + ": " + kNotPgm, ""},
        {Part::magic, "plain PBM", "P1\n3 3\n", kPbm, ""},
        {Part::magic, "raw PBM", "P4\n3 3\n", kPbm, ""},
        {Part::magic, "plain PPM", "P3\n3 3 255\n", kPpm, ""},
        {Part::magic, "raw PPM", "P6\n3 3 255\n", kPpm, ""},
        {Part::magic, "PAM run into its first line", "P7WIDTH 3\n",
         "bad header" + in + ": no whitespace after the magic number 'P7'", ""},
        {Part::magic, "no whitespace after the magic", "P53 3 255\n",
         "bad header" + in + ": no whitespace after the magic number 'P5'", ""},
        {Part::magic, "NUL right after the magic", bytes("P5\0 3 3 255\n") + kRaster,
         "bad header" + in + ": no whitespace after the magic number 'P5'", ""},

        // Header fields. Nothing wraps, whatever the width of long:
        // 4294967299 is 3 modulo 2^32, 65791 is 255 modulo 2^16, 2^64 is 0
        // and 2^64 + 3 is 3 modulo 2^64; each would read as a valid value.
        {Part::header, "width 0", "P5\n0 3 255\n", "bad width '0'" + in + ": " + kWidthRule, ""},
        {Part::header, "height 0", "P5\n3 0 255\n", "bad height '0'" + in + ": " + kHeightRule,
         ""},
        {Part::header, "negative width", "P5\n-3 3 255\n",
         "bad width '-3'" + in + ": " + kWidthRule, ""},
        {Part::header, "width with a sign", "P5\n+3 3 255\n",
         "bad width '+3'" + in + ": " + kWidthRule, ""},
        {Part::header, "negative height", "P5\n3 -3 255\n",
         "bad height '-3'" + in + ": " + kHeightRule, ""},
        {Part::header, "width and height run together", "P5\n3x3 255\n",
         "bad width '3x3'" + in + ": " + kWidthRule, ""},
        {Part::header, "width 2^31", "P5\n2147483648 3 255\n",
         "bad width '2147483648'" + in + ": " + kWidthRule, ""},
        {Part::header, "width 2^32 + 3", "P5 4294967299 3 255\n" + kRaster,
         "bad width '4294967299'" + in + ": " + kWidthRule, ""},
        {Part::header, "20-digit width 2^64", "P5 18446744073709551616 3 255\n" + kRaster,
         "bad width '18446744073709551616'" + in + ": " + kWidthRule, ""},
        {Part::header, "width 2^64 + 3", "P5 18446744073709551619 3 255\n" + kRaster,
         "bad width '18446744073709551619'" + in + ": " + kWidthRule, ""},
        {Part::header, "1000-digit width", "P5\n" + std::string(1000, '9') + " 3 255\n",
         "bad width '" + std::string(20, '9') + "...'" + in + ": " + kWidthRule, ""},
        {Part::header, "height 2^31", "P5 3 2147483648 255\n" + kRaster,
         "bad height '2147483648'" + in + ": " + kHeightRule, ""},
        {Part::header, "height 2^32", "P5\n3 4294967296 255\n",
         "bad height '4294967296'" + in + ": " + kHeightRule, ""},
        {Part::header, "height 2^32 + 3", "P5 3 4294967299 255\n" + kRaster,
         "bad height '4294967299'" + in + ": " + kHeightRule, ""},
        {Part::header, "height 2^64 + 3", "P5 3 18446744073709551619 255\n" + kRaster,
         "bad height '18446744073709551619'" + in + ": " + kHeightRule, ""},
        {Part::header, "21-digit height", "P5 3 999999999999999999999 255\n" + kRaster,
         "bad height '99999999999999999999...'" + in + ": " + kHeightRule, ""},
        {Part::header, "maxval 0", "P5\n3 3 0\n", "bad maxval '0'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "maxval of zeros", "P5 3 3 000\n" + kRaster,
         "bad maxval '000'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "maxval 2^16", "P5\n3 3 65536\n",
         "bad maxval '65536'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "maxval 2^16 + 255", "P5 3 3 65791\n" + kRaster,
         "bad maxval '65791'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "maxval 2^32 + 255", "P5 3 3 4294967551\n" + kRaster,
         "bad maxval '4294967551'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "maxval with a letter", "P5\n3 3 25a\n",
         "bad maxval '25a'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "negative maxval", "P5\n3 3 -1\n",
         "bad maxval '-1'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "maxval with a sign", "P5 3 3 +255\n" + kRaster,
         "bad maxval '+255'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "ends after the magic", "P5", ends_before + "before the width", ""},
        {Part::header, "ends after the width", "P5\n3", ends_before + "before the height", ""},
        {Part::header, "ends after the height", "P5\n3 3", ends_before + "before the maxval",
         ""},
        {Part::header, "ends after the maxval", "P5\n3 3 255",
         ends_before + "before the raster", ""},
        {Part::header, "ends in a comment", "P5\n# no end",
         ends_before + "in a comment before the width", ""},
        {Part::header, "ends in a comment after maxval", "P5\n3 3 255#",
         ends_before + "in a comment before the raster", ""},

        // Valid headers of images too small to filter: the message names
        // the input and its size.
        {Part::size, "2 columns", "P5 2 3 255\n" + kRaster.substr(0, 6),
         "standard input is 2x3: " + kTooSmall, ""},
        {Part::size, "2 rows", "P5 3 2 255\n" + kRaster.substr(0, 6),
         "standard input is 3x2: " + kTooSmall, ""},
        {Part::size, "1 by 1, plain", "P2 1 1 255\n7\n", "standard input is 1x1: " + kTooSmall,
         ""},
        {Part::size, "2 columns, the largest height, no raster", "P5 2 2147483647 65535\n",
         "standard input is 2x2147483647: " + kTooSmall, ""},

        // PAM images other than grayscale, each with what to do.
        {Part::header, "PAM of gray and alpha",
         pam("DEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n"),
         "standard input is a PAM image of gray and alpha (tuple type 'GRAYSCALE_ALPHA'): drop "
         "the alpha channel first" + commands("-alpha off", "pam", false), ""},
        {Part::header, "PAM bitmap", pam("DEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n"),
         "standard input is a PAM bitmap image (tuple type 'BLACKANDWHITE'), " + kBitmap +
             commands("-depth 8", "pam", false), ""},
        {Part::header, "PAM bitmap with alpha",
         pam("DEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n"),
         "standard input is a PAM bitmap image (tuple type 'BLACKANDWHITE_ALPHA'), " + kBitmap +
             commands("-depth 8", "pam", false), ""},
        {Part::header, "PAM in color", pam("DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n"),
         pam_in_color("tuple type 'RGB' and depth 3"), ""},
        {Part::header, "PAM in color with alpha", pam("DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"),
         pam_in_color("tuple type 'RGB_ALPHA' and depth 4"), ""},
        {Part::header, "PAM of depth 3 without a tuple type", pam("DEPTH 3\nMAXVAL 255\n"),
         pam_in_color("depth 3"), ""},
        {Part::header, "PAM of GRAYSCALE with depth 2",
         pam("DEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         pam_in_color("tuple type 'GRAYSCALE' and depth 2"), ""},
        {Part::header, "PAM of an unknown tuple type", pam("DEPTH 1\nMAXVAL 255\nTUPLTYPE HEAT\n"),
         pam_in_color("tuple type 'HEAT' and depth 1"), ""},
        {Part::header, "PAM whose tuple type lines join",
         pam("DEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nTUPLTYPE  EXTRA \n"),
         pam_in_color("tuple type 'GRAYSCALE EXTRA' and depth 1"), ""},
        {Part::header, "PAM tuple type in lower case", pam("DEPTH 1\nMAXVAL 255\nTUPLTYPE grayscale\n"),
         pam_in_color("tuple type 'grayscale' and depth 1"), ""},

        // PAM headers.
        {Part::header, "PAM without DEPTH", pam("MAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         "bad PAM header" + in + ": no DEPTH line", ""},
        {Part::header, "PAM without MAXVAL", pam("DEPTH 1\n"),
         "bad PAM header" + in + ": no MAXVAL line", ""},
        {Part::header, "PAM without WIDTH", "P7\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nENDHDR\n",
         "bad PAM header" + in + ": no WIDTH line", ""},
        {Part::header, "PAM with a second WIDTH", pam("WIDTH 3\nDEPTH 1\nMAXVAL 255\n"),
         "bad PAM header" + in + ": a second WIDTH line", ""},
        {Part::header, "PAM with an unknown line", pam("DEPTH 1\nGARBAGE\nMAXVAL 255\n"),
         "bad PAM header" + in + ": unknown header line 'GARBAGE'", ""},
        {Part::header, "PAM keyword in lower case", "P7\nwidth 3\n",
         "bad PAM header" + in + ": unknown header line 'width'", ""},
        {Part::header, "PAM width 0", "P7\nWIDTH 0\n", "bad width '0'" + in + ": " + kWidthRule,
         ""},
        {Part::header, "PAM width missing", "P7\nWIDTH\nHEIGHT 3\n",
         "bad width ''" + in + ": " + kWidthRule, ""},
        {Part::header, "PAM width 2^32 + 3", "P7\nWIDTH 4294967299\n",
         "bad width '4294967299'" + in + ": " + kWidthRule, ""},
        {Part::header, "PAM height with a sign", "P7\nHEIGHT +3\n",
         "bad height '+3'" + in + ": " + kHeightRule, ""},
        {Part::header, "PAM depth 0", pam("DEPTH 0\n"),
         "bad depth '0'" + in + ": must be a whole number from 1 to 2147483647", ""},
        {Part::header, "PAM maxval 2^16", pam("MAXVAL 65536\n"),
         "bad maxval '65536'" + in + ": " + kMaxvalRule, ""},
        {Part::header, "PAM with two values on a line", "P7\nWIDTH 3 4\n",
         "bad PAM header" + in + ": '4' after WIDTH, where the line should end", ""},
        {Part::header, "PAM comment after a value", "P7\nWIDTH 3 # three\n",
         "bad PAM header" + in + ": '#' after WIDTH, where the line should end", ""},
        {Part::header, "PAM with more on its first line", "P7 WIDTH 3\n",
         "bad PAM header" + in + ": 'WIDTH' after the magic number P7, where the line should end",
         ""},
        {Part::header, "PAM with more after ENDHDR", "P7\nENDHDR x\n",
         "bad PAM header" + in + ": 'x' after ENDHDR, where the line should end", ""},
        {Part::header, "PAM ends after its magic", "P7",
         "premature end of file" + in + ": the PAM header ends after the magic number P7", ""},
        {Part::header, "PAM ends before ENDHDR", "P7\nWIDTH 3\n",
         "premature end of file" + in + ": the PAM header ends before ENDHDR", ""},
        {Part::header, "PAM ends in a comment", "P7\n# no end",
         "premature end of file" + in + ": the PAM header ends before ENDHDR", ""},
        {Part::header, "PAM ends in its tuple type", "P7\nTUPLTYPE GRAY",
         "premature end of file" + in + ": the PAM header ends before ENDHDR", ""},
        {Part::header, "PAM ends right after ENDHDR", "P7\nDEPTH 1\nENDHDR",
         "premature end of file" + in + ": the PAM header ends after ENDHDR", ""},

        // Raster. The rows computed before the failure stay on standard
        // output: with the largest height, the raster ends at row 4.
        {Part::raster, "height 2^31 - 1 with three rows", "P5 3 2147483647 255\n" + kRaster,
         "premature end of file" + in + " at row 4 of 2147483647",
         "P5\n3 2147483647\n255\n" + first_rows_of_raster(2),
         ": the file has 29 bytes, the image needs 6442450961"},
        // 65536 * 65536 is 0 in 32 bits: a product that wrapped would pass.
        {Part::raster, "65536 by 65536, a few bytes", "P5 65536 65536 255\n" + kRaster,
         "premature end of file" + in + " at row 1 of 65536", "P5\n65536 65536\n255\n",
         ": the file has 28 bytes, the image needs 4294967315"},
        {Part::raster, "8-bit raster cut inside row 3", "P5 3 3 255\n" + kRaster.substr(0, 7),
         "premature end of file" + in + " at row 3 of 3", header_3x3 + std::string(3, '\0'),
         ": the file has 18 bytes, the image needs 20"},
        {Part::raster, "grayscale PAM raster cut inside row 3",
         pam("DEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n") + kRaster.substr(0, 7),
         "premature end of file" + in + " at row 3 of 3", header_3x3 + std::string(3, '\0'),
         ": the file has 72 bytes, the image needs 74"},
        {Part::raster, "plain raster of whitespace only", "P2 3 3 255\n \t\r\n\v\f ",
         "premature end of file" + at_1_of_3, header_3x3},
        {Part::raster, "plain sample with a plus sign", "P2 3 3 255\n+1 2 3 4 5 6 7 8 9\n",
         "bad sample" + at_1_of_3 + ": found '+', expected a decimal number", header_3x3},
        {Part::raster, "plain samples separated by NUL",
         bytes("P2 3 3 255\n1\0" "2 3 4 5 6 7 8 9\n"),
         "bad sample" + at_1_of_3 + ": found '\\x00', expected a decimal number", header_3x3},
        // DEL is no printing character: it is quoted in hex as well.
        {Part::raster, "plain sample with DEL after it", "P2 3 3 255\n1 2\x7f 3\n",
         "bad sample" + at_2_of_3 + "found '\\x7f', expected a decimal number", header_3x3},
        {Part::raster, "':' after a sample, in a long plain row", long_rows + "8:" + sevens,
         "bad sample" + at_31_of_50 + "found ':', expected a decimal number", "P5\n50 3\n255\n"},
        {Part::raster, "byte 0x0e after a sample, in a long plain row",
         long_rows + "8\x0e" + sevens,
         "bad sample" + at_31_of_50 + "found '\\x0e', expected a decimal number",
         "P5\n50 3\n255\n"},
        {Part::raster, "plain sample with a letter", "P2 3 3 255\n1 x 3\n",
         "bad sample" + at_2_of_3 + "found 'x', expected a decimal number", header_3x3},
        {Part::raster, "negative plain sample", "P2 3 3 255\n1 -2 3\n",
         "bad sample" + at_2_of_3 + "found '-', expected a decimal number", header_3x3},
        {Part::raster, "plain sample with a letter after it", "P2 3 3 255\n1 2a 3\n",
         "bad sample" + at_2_of_3 + "found 'a', expected a decimal number", header_3x3},
        {Part::raster, "comment in the plain raster", "P2 3 3 255\n1 #2 3\n",
         "bad sample" + at_2_of_3 + "found '#', expected a decimal number", header_3x3},
        {Part::raster, "plain sample 2^32", "P2 3 3 255\n1 4294967296 3\n",
         "sample too large" + at_2_of_3 + "at most 4294967295", header_3x3},
        {Part::raster, "23-digit plain sample", "P2 3 3 255\n1 99999999999999999999999 3\n",
         "sample too large" + at_2_of_3 + "at most 4294967295", header_3x3},
    };
}

// The part's name, for a test's trace.
inline const char* name(Part part) {
    // There is no default label, so compilers that check enum switches can warn when a new Part
    // has no name here. The results are string literals, which stay valid for as long as the trace
    // needs them.
    switch (part) {
        case Part::magic: return "magic";
        case Part::header: return "header";
        case Part::size: return "size";
        case Part::raster: return "raster";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; without a
    // return here that would be undefined behavior.
    return "?";
}

}  // namespace testing_refused

#endif

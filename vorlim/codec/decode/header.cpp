// Reading headers: the magic number, then a PGM's width, height and maxval
// (a PAM's header lines are in pam_header.cpp).
#include <cstdint>
#include <string>

#include "header.h"

namespace vorlim {
namespace {

// Parses the header fields; every failure names the field and the file.
class HeaderParser {
public:
    explicit HeaderParser(Reader& in) : in_(in) {}

    // Returns the magic's digit: '2' or '5' for a PGM, '7' for a PAM.
    int read_magic() {
        // Two bytes decide for a PGM; more are read only to name another
        // format, so a real header is parsed as soon as it arrives.
        const std::size_t have = in_.fill(2);
        if (have == 0) fail(Outcome::no_image, "%s is empty: expected a PGM image", in_.where());
        const char magic[2] = {static_cast<char>(in_.data()[0]),
                               static_cast<char>(have > 1 ? in_.data()[1] : 0)};
        const int c1 = in_.data()[0];
        const int c2 = have > 1 ? in_.data()[1] : EOF;
        if (is_space(c1)) {
            // Most often bytes between two images of one stream, which the
            // reader leaves where the first image ends.
            fail(Outcome::malformed, "bad magic number %s in %s: whitespace before the magic number, "
                           "which comes first ('P2' or 'P5'); in a stream of images, the next "
                           "starts right after a raw raster's last byte, or after a plain "
                           "raster's last sample and one whitespace byte",
                           quoted(magic, have > 1 ? 2 : 1).c_str(), in_.where());
        }
        if (c1 != 'P' || c2 < '1' || c2 > '7') {
            name_other_format();
            fail(Outcome::malformed, "bad magic number %s in %s: not a PGM image, which starts with "
                           "'P2' or 'P5'",
                           quoted(magic, have > 1 ? 2 : 1).c_str(), in_.where());
        }
        in_.consume(2);
        if (c2 == '1' || c2 == '4') {
            refuse_image(in_.input(), "a PBM (bitmap) image, whose edge image would be all zero (maxval 1)",
                         "convert it to a PGM image with maxval 255 first",
                         Conversion::from_bitmap, "pbm", true, false);
        }
        if (c2 == '3' || c2 == '6') {
            refuse_image(in_.input(), "a PPM (color) image, not a PGM (grayscale) image",
                         "convert it to grayscale first", Conversion::to_gray, "ppm", true,
                         ppm_is_wide(in_));
        }
        int next = in_.peek();
        if (next != EOF && !is_space(next) && next != '#') {
            fail(Outcome::malformed, "bad header in %s: no whitespace after the magic number 'P%c'",
                           in_.where(), c2);
        }
        return c2;
    }

    // Reads one decimal field from 1 to max. The last field (maxval) must be
    // followed by exactly one whitespace byte, or by a comment whose closing
    // LF or CR takes its place; the raster starts right after it.
    std::uint32_t read_field(const char* field, std::uint32_t max, bool last) {
        skip_space_and_comments(field);
        const std::uint32_t value = read_number(in_, field, max, true);
        if (last) end_header();
        return value;
    }

    Reader& reader() { return in_; }

private:
    // Ends the program, with a hint, if the input starts as an image format
    // often given by mistake does; returns otherwise. Reads at most as many
    // bytes as the longest signature that begins with the first byte.
    void name_other_format() {
        struct Signature {
            const char* bytes;  // '?' matches any byte
            std::size_t len;
            const char* format;
            const char* extension;
            bool vips_reads;  // without ImageMagick, which vips calls for the others
        };
        static constexpr Signature kSignatures[] = {
            {"\x89PNG\r\n\x1a\n", 8, "PNG", "png", true},
            {"\xff\xd8\xff", 3, "JPEG", "jpg", true},
            {"GIF87a", 6, "GIF", "gif", true},
            {"GIF89a", 6, "GIF", "gif", true},
            {"II*\0", 4, "TIFF", "tif", true},  // little-endian
            {"MM\0*", 4, "TIFF", "tif", true},  // big-endian
            {"II+\0", 4, "TIFF", "tif", true},  // BigTIFF
            {"MM\0+", 4, "TIFF", "tif", true},
            {"BM????\0\0\0\0", 10, "BMP", "bmp", false},  // size, then reserved zeros
            {"RIFF????WEBP", 12, "WebP", "webp", true},
        };
        for (const Signature& sig : kSignatures) {
            if (in_.data()[0] != static_cast<unsigned char>(sig.bytes[0])) continue;
            if (in_.fill(sig.len) < sig.len) continue;
            bool match = true;
            for (std::size_t i = 1; i < sig.len && match; ++i) {
                match = sig.bytes[i] == '?' ||
                        in_.data()[i] == static_cast<unsigned char>(sig.bytes[i]);
            }
            if (!match) continue;
            const std::string format = sig.format;
            const bool wide = format == "PNG"    ? png_is_wide(in_)
                              : format == "TIFF" ? tiff_is_wide(in_)
                                                 : false;
            refuse_image(in_.input(), "a " + format + " image, not a PGM (grayscale) image",
                         "convert it to grayscale PGM first", Conversion::to_gray,
                         sig.extension, sig.vips_reads, wide);
        }
    }

    void skip_space_and_comments(const char* field) {
        for (;;) {
            int c = in_.peek();
            if (c == EOF) {
                fail(Outcome::truncated, "premature end of file in %s: the header ends before the %s",
                               in_.where(), field);
            }
            if (c == '#') {
                skip_comment(field);
            } else if (is_space(c)) {
                in_.get();
            } else {
                return;
            }
        }
    }

    // Skips a comment through its closing LF or CR.
    void skip_comment(const char* field) {
        for (int c = in_.get(); c != '\n' && c != '\r'; c = in_.get()) {
            if (c == EOF) {
                fail(Outcome::truncated, "premature end of file in %s: the header ends in a comment "
                               "before the %s",
                               in_.where(), field);
            }
        }
    }

    void end_header() {
        int c = in_.get();
        if (c == '#') {
            skip_comment("raster");
        } else if (c == EOF) {
            fail(Outcome::truncated, "premature end of file in %s: the header ends before the raster",
                           in_.where());
        }
        // Otherwise c is the one whitespace byte: read_field stopped at it.
    }

    Reader& in_;
};

}  // namespace

// The value is accumulated in 64 bits, not in long, which is 32 bits on
// Windows and 32-bit systems: there 4294967299 would wrap to 3.
std::uint32_t read_number(Reader& in, const char* field, std::uint32_t max, bool hash_ends_token) {
    constexpr std::size_t kShownTokenBytes = 20;
    std::string token;
    std::uint64_t value = 0;
    bool bad = false;
    for (int c = in.peek(); c != EOF && !is_space(c) && !(hash_ends_token && c == '#');
         c = in.peek()) {
        if (bad && token.size() > kShownTokenBytes) break;  // shown enough
        in.get();
        // Only what a message shows is kept: leading zeros are valid
        // and may go on for gigabytes.
        if (token.size() <= kShownTokenBytes) token += static_cast<char>(c);
        if (bad) continue;
        if (!is_digit(c)) {
            bad = true;
        } else {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            bad = value > max;  // max < 2^32: stops long before 2^64
        }
    }
    if (bad || value == 0) {
        fail(Outcome::malformed, "bad %s %s in %s: must be a whole number from 1 to %lu", field,
             quoted(token.data(), token.size(), kShownTokenBytes).c_str(), in.where(),
             static_cast<unsigned long>(max));
    }
    return static_cast<std::uint32_t>(value);
}

Header read_header(Reader& in) {
    HeaderParser header(in);
    const int magic = header.read_magic();
    if (magic == '7') return read_pam_header(in);  // a raw PGM's raster
    Header size;
    size.format = magic == '2' ? kPlain : kRaw;
    size.cols = static_cast<int>(header.read_field("width", 2147483647, false));
    size.rows = static_cast<int>(header.read_field("height", 2147483647, false));
    size.maxval = static_cast<gray>(header.read_field("maxval", 65535, true));
    return size;
}

}  // namespace vorlim

// Reading headers: the magic number, then a PGM's width, height and maxval
// (a PAM's header lines are in pam_header.cpp), and the early check of a
// wide image against the size of its file.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "header.h"

namespace vorlim {
namespace {

// Parses the header fields; every failure names the field and the file.
class HeaderParser {
public:
    explicit HeaderParser(Stream& s) : s_(s), in_(s.input) {}

    // Returns the magic's digit: '2' or '5' for a PGM, '7' for a PAM.
    int read_magic() {
        // Two bytes decide for a PGM; more are read only to name another
        // format, so a real header is parsed as soon as it arrives.
        const std::size_t have = in_.fill(2);
        if (have == 0) vorlim::report_no_image("%s is empty: expected a PGM image", where());
        const char magic[2] = {static_cast<char>(in_.data()[0]),
                               static_cast<char>(have > 1 ? in_.data()[1] : 0)};
        const int c1 = in_.data()[0];
        const int c2 = have > 1 ? in_.data()[1] : EOF;
        if (is_space(c1)) {
            // Most often bytes between two images of one stream, which the
            // reader leaves where the first image ends.
            vorlim::report("bad magic number %s in %s: whitespace before the magic number, "
                           "which comes first ('P2' or 'P5'); in a stream of images, the next "
                           "starts right after a raw raster's last byte, or after a plain "
                           "raster's last sample and one whitespace byte",
                           quoted(magic, have > 1 ? 2 : 1).c_str(), where());
        }
        if (c1 != 'P' || c2 < '1' || c2 > '7') {
            name_other_format();
            vorlim::report("bad magic number %s in %s: not a PGM image, which starts with "
                           "'P2' or 'P5'",
                           quoted(magic, have > 1 ? 2 : 1).c_str(), where());
        }
        in_.consume(2);
        if (c2 == '1' || c2 == '4') {
            refuse_image(s_, "a PBM (bitmap) image, whose edge image would be all zero (maxval 1)",
                         "convert it to a PGM image with maxval 255 first",
                         Conversion::from_bitmap, "pbm", true, false);
        }
        if (c2 == '3' || c2 == '6') {
            refuse_image(s_, "a PPM (color) image, not a PGM (grayscale) image",
                         "convert it to grayscale first", Conversion::to_gray, "ppm", true,
                         ppm_is_wide(in_));
        }
        int next = in_.peek();
        if (next != EOF && !is_space(next) && next != '#') {
            vorlim::report("bad header in %s: no whitespace after the magic number 'P%c'",
                           where(), c2);
        }
        return c2;
    }

    // Reads one decimal field from 1 to max. The last field (maxval) must be
    // followed by exactly one whitespace byte, or by a comment whose closing
    // LF or CR takes its place; the raster starts right after it.
    std::uint32_t read_field(const char* field, std::uint32_t max, bool last) {
        skip_space_and_comments(field);
        const std::uint32_t value = read_number(in_, s_, field, max, true);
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
                              : format == "TIFF" ? tiff_is_wide(in_, s_.input)
                                                 : false;
            refuse_image(s_, "a " + format + " image, not a PGM (grayscale) image",
                         "convert it to grayscale PGM first", Conversion::to_gray,
                         sig.extension, sig.vips_reads, wide);
        }
    }

    const char* where() const { return s_.where.c_str(); }

    void skip_space_and_comments(const char* field) {
        for (;;) {
            int c = in_.peek();
            if (c == EOF) {
                vorlim::report("premature end of file in %s: the header ends before the %s",
                               where(), field);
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
                vorlim::report("premature end of file in %s: the header ends in a comment "
                               "before the %s",
                               where(), field);
            }
        }
    }

    void end_header() {
        int c = in_.get();
        if (c == '#') {
            skip_comment("raster");
        } else if (c == EOF) {
            vorlim::report("premature end of file in %s: the header ends before the raster",
                           where());
        }
        // Otherwise c is the one whitespace byte: read_field stopped at it.
    }

    Stream& s_;
    Reader in_;
};

// Bytes left to read in a regular file, or -1 if unknown (a pipe, a device,
// a file whose size is wrong).
long long bytes_left(const Stream& s) {
    struct stat info {};
    if (!s.input.size_known || fstat(s.input.fd, &info) != 0) return -1;
    return static_cast<long long>(info.st_size) -
           static_cast<long long>(s.input.offset + s.input.pos);
}

}  // namespace

// The value is accumulated in 64 bits, not in long, which is 32 bits on
// Windows and 32-bit systems: there 4294967299 would wrap to 3.
std::uint32_t read_number(Reader& in, const Stream& s, const char* field, std::uint32_t max,
                          bool hash_ends_token) {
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
        vorlim::report("bad %s %s in %s: must be a whole number from 1 to %lu", field,
                       quoted(token.data(), token.size(), kShownTokenBytes).c_str(),
                       s.where.c_str(), static_cast<unsigned long>(max));
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace vorlim

void pgm_readpgminit(std::FILE* file, int* colsP, int* rowsP, gray* maxvalP,
                     int* formatP) {
    vorlim::Stream& s = vorlim::stream_of(file);
    // Typed in, an image would not be one: whoever runs the program with no
    // operand at a terminal is told how to give one. "-" still reads it.
    if (file == stdin && !s.operand && vorlim::is_terminal(fileno(stdin))) {
        vorlim::report("standard input is a terminal: give a PGM image as a file operand "
                       "(%s photo.pgm) or redirect it (%s < photo.pgm)",
                       pm_program.name, pm_program.name);
    }
    vorlim::HeaderParser header(s);
    const int magic = header.read_magic();
    // A grayscale PAM's raster is a raw PGM's, read by the same rows.
    const int format = magic == '2' ? vorlim::kPlain : vorlim::kRaw;
    vorlim::ImageSize size;
    if (magic == '7') {
        size = vorlim::read_pam_header(s, header.reader());
    } else {
        size.cols = static_cast<int>(header.read_field("width", 2147483647, false));
        size.rows = static_cast<int>(header.read_field("height", 2147483647, false));
        size.maxval = static_cast<gray>(header.read_field("maxval", 65535, true));
    }
    const int cols = size.cols;
    const int rows = size.rows;
    const gray maxval = size.maxval;
    s.input.rows = rows;
    s.input.next_row = 0;
    vorlim::note_image(s, cols, rows);
    vorlim::start_raster(s.input, format == vorlim::kRaw
                                      ? static_cast<std::size_t>(cols) * (maxval > 255 ? 2 : 1)
                                      : 0);

    // A wide image in a regular file too short for its first row fails here,
    // before the caller allocates rows that the file cannot fill: a tiny file
    // announcing a huge width costs no memory. A narrower raw image is left
    // to the row reads, which give the same message after the header; a
    // plain image's row reads name the sample where the file ends too, which
    // this check, having read no sample, cannot.
    long long left = vorlim::bytes_left(s);
    long long first_row = format == vorlim::kRaw
                              ? static_cast<long long>(cols) * (maxval > 255 ? 2 : 1)
                              : 2LL * cols - 1;  // one digit and a space a sample
    if (first_row > static_cast<long long>(vorlim::kBufferSize) && left >= 0 &&
        left < first_row) {
        vorlim::premature_end_at_row(s.input, 1);
    }
    *colsP = cols;
    *rowsP = rows;
    *maxvalP = maxval;
    *formatP = format;
}

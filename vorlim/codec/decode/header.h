// What the header readers share: the magic and the PGM fields
// (header.cpp), the lines of a grayscale PAM header (pam_header.cpp), and
// the refusal of every other image with the commands that convert it
// (hints.cpp).
#ifndef VORLIM_HEADER_H
#define VORLIM_HEADER_H

#include <cstdint>
#include <string>

#include "decoder.h"
#include "failure.h"

namespace vorlim {

// Reads one decimal value from 1 to max, its bytes running up to
// whitespace, the end of the input or, where '#' ends a token, a '#'.
// Anything else is refused with the field, the token's first bytes and the
// rule; the value stops growing at the first byte that makes it invalid,
// so nothing overflows.
std::uint32_t read_number(Reader& in, const char* field, std::uint32_t max, bool hash_ends_token);

// Reads a PAM header from just after its magic "P7" through the line
// ENDHDR, where the raster starts. Only a grayscale one (DEPTH 1, TUPLTYPE
// GRAYSCALE or none) is taken; its raster is that of a raw PGM.
Header read_pam_header(Reader& in);

// How an image that is not grayscale PGM becomes one.
enum class Conversion {
    to_gray,     // color or another format: its gray
    from_bitmap, // a bitmap (maxval 1): to maxval 255
    drop_alpha,  // gray with an alpha channel: the gray alone
};

// Refuses the input as "<where> is <what>: <advice>", followed by the
// commands that convert it, with the file's name quoted for the shell (a
// placeholder FILE.<extension> for standard input and names the tool
// would misread); vips, which reads these formats itself and takes images
// beyond ImageMagick's size limits, is offered where vips_reads, and keeps
// 16 bits where wide (the header gives samples of more than 8 bits).
[[noreturn]] void refuse_image(const Input& in, const std::string& what, const char* advice,
                               Conversion how, const char* extension, bool vips_reads,
                               bool wide);

// True when the header of the image in another format that starts at
// in.data() gives samples of more than 8 bits: a PNG's bit depth, a TIFF's
// BitsPerSample, the maxval of a PPM whose magic has been consumed. Reads
// what it needs of the input, which is being refused; false where the
// header is not there to read.
bool png_is_wide(Reader& in);
bool tiff_is_wide(Reader& in);
bool ppm_is_wide(Reader& in);

}  // namespace vorlim

#endif

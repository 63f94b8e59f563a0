// The refusal of an image that is not grayscale PGM, with commands that
// convert it and work as printed: the user's own file name, quoted for the
// shell, and the program's name at the end of the pipe.
#include <string>

#include "header.h"

namespace vorlim {
namespace {

// The file's name as one shell word to paste: in single quotes, each '
// written as '\'', and after "./" where it starts with '-', which
// ImageMagick and vips would take for an option. A name with control
// characters, which a terminal would act on, and standard input, which has
// none, get a placeholder.
std::string shell_word(const std::string& name, const char* extension) {
    bool printable = !name.empty();
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) printable = false;
    }
    if (!printable) return std::string("FILE.") + extension;
    std::string word = name[0] == '-' ? "'./" : "'";
    for (const char c : name) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

// ImageMagick's options for each conversion. It reads every format named
// here, up to its default size limits.
const char* imagemagick_options(Conversion how) {
    switch (how) {
    case Conversion::from_bitmap: return "-depth 8";
    case Conversion::drop_alpha: return "-alpha off";
    case Conversion::to_gray: break;
    }
    return "-colorspace Gray";
}

}  // namespace

void refuse_image(const Stream& s, const std::string& what, const char* advice, Conversion how,
                  const char* extension, bool vips_reads) {
    const std::string file = shell_word(s.name, extension);
    std::string text = what + ": " + advice + ", e.g. with ImageMagick:\n  convert " + file +
                       " " + imagemagick_options(how) + " pgm:- | " + pm_program.name;
    // Debian's ImageMagick refuses images over 16000 pixels a side or 128
    // megapixels ("no images defined"); vips, which streams, has no such
    // limit. Its 'b-w' gives 8-bit gray, and a bitmap 0 and 255.
    if (vips_reads) {
        text += "\nor, beyond ImageMagick's size limits (16000 pixels a side, 128 megapixels"
                " on Debian), with vips:\n  vips colourspace " +
                file + " .pgm b-w | " + pm_program.name;
    }
    report("%s is %s", s.where.c_str(), text.c_str());
}

}  // namespace vorlim

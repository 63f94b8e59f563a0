// The refusal of an image that is not grayscale PGM, with commands that
// convert it and work as printed: the user's own file name, quoted for the
// shell and given so that the tool reads that file and no other, the
// sample size kept, and the edges written to a file named after it, not to
// the terminal.
#include <string>

#include "header.h"

namespace vorlim {
namespace {

enum class Tool { imagemagick, vips };

// Text as it stands between a shell's single quotes: each ' as '\''
// (the quotes closed, an escaped quote, the quotes opened again).
std::string in_single_quotes(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted;
}

// The file's name as one word for tool to read, in single quotes with each
// ' written as '\'', or a placeholder FILE.<extension> where no word would
// do: for standard input, which has no name; for a name with a byte a
// message would not show as it is, which a terminal might act on; and for
// vips, which takes a trailing "[...]" for load options, whatever the file
// is called. A relative name goes after "./", so that neither tool takes
// its start for something else: '-' for an option, ImageMagick's '@' for a
// list of files, '~' for the home directory, "png:" for a format. Given a
// name that exists, ImageMagick reads that file before it looks for the
// patterns it would expand ('*', '?', "%d", "[...]").
std::string input_word(const Input& in, Tool tool, const char* extension) {
    const std::string& name = in.naming.name;
    const bool named = !name.empty();
    if (!named || (tool == Tool::vips && name.back() == ']')) {
        return std::string("FILE.") + extension;
    }
    const bool dotted = in.naming.absolute || name.compare(0, 2, "./") == 0 ||
                        name.compare(0, 3, "../") == 0;
    return (dotted ? "'" : "'./") + in_single_quotes(name) + "'";
}

// The file the edges go to, in the current directory: the input's name
// without its directory and its extension, then "-edges.pgm", quoted as
// the input is; FILE-edges.pgm where the input has the placeholder. Never
// the input's own name, which would lose it.
std::string output_word(const Input& in, const std::string& input) {
    if (input[0] != '\'') return "FILE-edges.pgm";
    const std::string& name = in.naming.name;
    std::string stem = name.substr(in.naming.own_name_start);
    const std::size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    return "'" + in_single_quotes(stem) + "-edges.pgm'";
}

// The rest of a command line: the program, reading the converted image,
// and its output to a file, since an image on a terminal would act on it.
std::string into_edgefilter(const Input& in, const std::string& input) {
    return " | " + in.naming.program + " > " + output_word(in, input);
}

// ImageMagick's options for each conversion. It reads every format named
// here, up to its default size limits, and keeps the image's sample size
// (8 or 16 bits) in the PGM it writes.
const char* imagemagick_options(Conversion how) {
    switch (how) {
    case Conversion::from_bitmap: return "-depth 8";
    case Conversion::drop_alpha: return "-alpha off";
    case Conversion::to_gray: break;
    }
    return "-colorspace Gray";
}

}  // namespace

void refuse_image(const Input& in, const std::string& what, const char* advice, Conversion how,
                  const char* extension, bool vips_reads, bool wide) {
    const std::string magick_file = input_word(in, Tool::imagemagick, extension);
    std::string text = what + ": " + advice + ", e.g. with ImageMagick:\n  convert " +
                       magick_file + " " + imagemagick_options(how) + " pgm:-" +
                       into_edgefilter(in, magick_file);
    // Debian's ImageMagick refuses images over 16000 pixels a side or 128
    // megapixels ("no images defined"); vips, which streams, has no such
    // limit. Its 'b-w' gives 8-bit gray (a bitmap 0 and 255), 'grey16'
    // 16-bit gray, for an image whose samples have more than 8 bits.
    if (vips_reads) {
        const std::string vips_file = input_word(in, Tool::vips, extension);
        text += "\nor, beyond ImageMagick's size limits (16000 pixels a side, 128 megapixels"
                " on Debian), with vips:\n  vips colourspace " +
                vips_file + " .pgm " + (wide ? "grey16" : "b-w") +
                into_edgefilter(in, vips_file);
    }
    fail(Outcome::malformed, "%s is %s", in.where(), text.c_str());
}

}  // namespace vorlim

// The commands a refused image is offered, against hostile file names:
// no line of the message carries a byte a terminal would act on, in any
// locale; a name is shown as typed only where every byte of it is safe;
// and each printed command, run by the shell, reads the named file and no
// other, keeps 16 bits where the image has them, and writes the edges to
// the file it names.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/pgm.h"
#include "support/not_run.h"
#include "support/run.h"

namespace {

#ifdef _WIN32
// The commands run in a POSIX shell, and the locales are those of a POSIX
// C library; the Windows build escapes every byte above ASCII.
TEST(Hints, EveryCheck) {
    GTEST_SKIP() << testing_skip::not_run_here(
        "the hints' commands and locales", "a POSIX shell and locales, which Windows lacks");
}
#else
using testing_pgm::Image;
using testing_run::Options;
using testing_run::Result;
using testing_run::run;

// ---- Small real images in the formats the hints convert from.

std::string big_endian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xff);
    return out;
}

std::string little_endian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
    return out;
}

int sample_bytes(const Image& image) { return image.maxval > 255 ? 2 : 1; }

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffff;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::string png_chunk(const std::string& type, const std::string& data) {
    return big_endian(static_cast<std::uint32_t>(data.size()), 4) + type + data +
           big_endian(crc32(type + data), 4);
}

// A gray PNG of 8 bits a sample, or 16 where maxval is over 255 (which
// must then be 65535), its pixels in stored deflate blocks; in color, each
// pixel's red, green and blue alike.
std::string png(const Image& image, bool color = false) {
    const int bytes = sample_bytes(image);
    std::string raw;
    for (int r = 0; r < image.rows; ++r) {
        raw += '\0';  // no filter
        for (int c = 0; c < image.cols; ++c) {
            for (int i = 0; i < (color ? 3 : 1); ++i) raw += big_endian(image.at(r, c), bytes);
        }
    }
    std::string zlib = "\x78\x01";
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        zlib += at + n == raw.size() ? '\1' : '\0';
        zlib += little_endian(static_cast<std::uint32_t>(n), 2) +
                little_endian(static_cast<std::uint32_t>(~n & 0xffff), 2) + raw.substr(at, n);
    }
    std::uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    zlib += big_endian(b << 16 | a, 4);
    const std::string ihdr = big_endian(static_cast<std::uint32_t>(image.cols), 4) +
                             big_endian(static_cast<std::uint32_t>(image.rows), 4) +
                             static_cast<char>(8 * bytes) + static_cast<char>(color ? 2 : 0) +
                             std::string(3, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", zlib) + png_chunk("IEND", "");
}

// How a TIFF file is laid out: its byte order, and classic or BigTIFF
// (8-byte offsets and counts).
struct TiffForm {
    bool motorola = false;  // most significant byte first ("MM")
    bool big = false;
};

// A gray, uncompressed TIFF, its directory after the pixels as most
// writers place it.
std::string tiff(const Image& image, TiffForm form = {}) {
    const auto number = [form](std::uint64_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (form.motorola ? bytes - 1 - i : i);
            out += static_cast<char>(value >> shift & 0xff);
        }
        return out;
    };
    const int bytes = sample_bytes(image);
    const int word = form.big ? 8 : 4;
    const std::uint64_t header = form.big ? 16 : 8;
    std::string pixels;
    for (const std::uint32_t v : image.samples) pixels += number(v, bytes);
    struct Entry {
        std::uint32_t tag, type;
        std::uint64_t value;
    };
    const std::vector<Entry> entries = {
        {256, 4, static_cast<std::uint32_t>(image.cols)},
        {257, 4, static_cast<std::uint32_t>(image.rows)},
        {258, 3, static_cast<std::uint32_t>(8 * bytes)},  // BitsPerSample
        {259, 3, 1},                                      // no compression
        {262, 3, 1},                                      // black is zero
        {273, 4, header},                                 // the pixels' offset
        {277, 3, 1},                                      // one sample a pixel
        {278, 4, static_cast<std::uint32_t>(image.rows)},
        {279, 4, pixels.size()},
    };
    std::string out = form.motorola ? "MM" : "II";
    out += number(form.big ? 43 : 42, 2);
    if (form.big) out += number(8, 2) + number(0, 2);
    out += number(header + pixels.size(), word) + pixels;
    out += number(entries.size(), form.big ? 8 : 2);
    for (const Entry& e : entries) {
        // The value left-justified in its field.
        const int value_bytes = e.type == 3 ? 2 : 4;
        const std::string padding(static_cast<std::size_t>(word - value_bytes), '\0');
        out += number(e.tag, 2) + number(e.type, 2) + number(1, word) +
               number(e.value, value_bytes) + padding;
    }
    return out + number(0, word);
}

// A color PPM whose pixels are gray (red, green and blue alike).
std::string ppm(const Image& image) {
    std::string out = "P6\n" + std::to_string(image.cols) + " " + std::to_string(image.rows) +
                      "\n" + std::to_string(image.maxval) + "\n";
    for (const std::uint32_t v : image.samples) {
        for (int i = 0; i < 3; ++i) out += big_endian(v, sample_bytes(image));
    }
    return out;
}

// A PAM image of the tuple type given, each tuple the pixel's sample
// depth times, then an alpha sample where with_alpha (opaque).
std::string pam(const Image& image, const std::string& type, int depth, bool with_alpha) {
    std::string out = "P7\nWIDTH " + std::to_string(image.cols) + "\nHEIGHT " +
                      std::to_string(image.rows) + "\nDEPTH " +
                      std::to_string(depth + (with_alpha ? 1 : 0)) + "\nMAXVAL " +
                      std::to_string(image.maxval) + "\nTUPLTYPE " + type + "\nENDHDR\n";
    for (const std::uint32_t v : image.samples) {
        for (int i = 0; i < depth; ++i) out += big_endian(v, sample_bytes(image));
        if (with_alpha) out += big_endian(image.maxval, sample_bytes(image));
    }
    return out;
}

// ---- What a terminal may be shown.

// The C.UTF-8 locale of this test program, to decode UTF-8 with the C
// library's own decoder rather than the program's; null where it is missing.
locale_t utf8_locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

// Why text holds a byte no terminal should get raw, or "" where it holds
// none: a control (C0, DEL, C1 in UTF-8 or bare), invalid UTF-8, a format
// character that reorders or hides text, a line or paragraph separator.
// Without utf8, every byte above ASCII is unsafe. Line feeds end lines.
std::string unsafe_byte(const std::string& text, bool utf8) {
    const locale_t previous = uselocale(utf8_locale());
    std::string why;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size() && why.empty();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7f)) {
            ++i;
            continue;
        }
        why = "byte " + std::to_string(byte) + " at " + std::to_string(i);
        if (byte < 0x80 || !utf8) break;
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
        if (n == 0 || n > 4) break;  // invalid or cut short
        const auto code = static_cast<std::uint32_t>(c);
        const bool hidden = code < 0xa0 || (code >= 0x200b && code <= 0x200f) ||
                            (code >= 0x2028 && code <= 0x202e) ||
                            (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
        if (hidden) break;
        why.clear();
        i += n;
    }
    uselocale(previous);
    return why;
}

// ---- The names.

// A name, with how the first line of a refusal shows it in the C locale
// and in a UTF-8 one: where it is shown as typed, every byte is safe and
// the commands show it too.
struct Hostile {
    const char* what;
    std::string name;
    std::string shown_c;
    std::string shown_utf8;
};

std::vector<Hostile> hostile_names() {
    const std::string rose = "Ros\xc3\xa9 \xe7\x8e\xab\xe7\x91\xb0.png";
    const std::string rose_c = "Ros\\xc3\\xa9 \\xe7\\x8e\\xab\\xe7\\x91\\xb0.png";
    std::vector<Hostile> names = {
        {"C1 controls as UTF-8 (CSI, OSC, ST)", "x\xc2\x9b" "2J\xc2\x9d" "0;owned\xc2\x9c.png",
         "x\\xc2\\x9b2J\\xc2\\x9d0;owned\\xc2\\x9c.png", ""},
        {"bare C1 control (CSI)", "x\x9b" "2J.png", "x\\x9b2J.png", ""},
        {"right-to-left override", "gnp\xe2\x80\xae.exe.png", "gnp\\xe2\\x80\\xae.exe.png", ""},
        {"left-to-right isolate", "\xe2\x81\xa6x.png", "\\xe2\\x81\\xa6x.png", ""},
        {"zero-width space", "zero\xe2\x80\x8bwidth.png", "zero\\xe2\\x80\\x8bwidth.png", ""},
        {"line separator", "line\xe2\x80\xa8sep.png", "line\\xe2\\x80\\xa8sep.png", ""},
        {"byte order mark", "\xef\xbb\xbf" "bom.png", "\\xef\\xbb\\xbfbom.png", ""},
        {"invalid UTF-8: a lead byte alone", "bad\xc3(.png", "bad\\xc3(.png", ""},
        {"invalid UTF-8: overlong '/'", "\xc0\xaf" "slash.png", "\\xc0\\xafslash.png", ""},
        {"invalid UTF-8: a surrogate", "\xed\xa0\x80.png", "\\xed\\xa0\\x80.png", ""},
        {"C0 control (ESC)", "odd\x1b[2Jname.png", "odd\\x1b[2Jname.png", ""},
        {"DEL", "del\x7f.png", "del\\x7f.png", ""},
        {"accents and CJK", rose, rose_c, rose},
        {"an accent, then C1", "Ros\xc3\xa9\xc2\x9b.png", "Ros\\xc3\\xa9\\xc2\\x9b.png",
         "Ros\xc3\xa9\\xc2\\x9b.png"},
        {"vips load options", "photo.png[0]", "", ""},
        {"vips load options that fail", "x.png[shrink=2]", "", ""},
        {"ImageMagick's list of files", "@list.png", "", ""},
        {"ImageMagick's format prefix", "png:x", "", ""},
        {"an option", "-x", "", ""},
        {"ImageMagick's pattern '*'", "a*.png", "", ""},
        {"ImageMagick's pattern '?'", "x?.png", "", ""},
        {"ImageMagick's scene number", "%d.png", "", ""},
        {"a home directory", "~x", "", ""},
        {"a quote and a space", "it's a.png", "", ""},
    };
    for (Hostile& h : names) {
        if (h.shown_c.empty()) h.shown_c = h.name;
        if (h.shown_utf8.empty()) h.shown_utf8 = h.shown_c;
    }
    return names;
}

// Files a tool that misread a hostile name would take instead (another
// image under the name it would make of it), present beside every named
// file whose commands are run.
const char* const kDecoys[] = {"photo.png", "x.png", "list.png", "x", "ab.png", "xy.png",
                               "0.png"};

// The name as a printed command gives it: in single quotes, after "./".
std::string word(const std::string& name) {
    std::string w = "'./";
    for (const char c : name) w += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return w + "'";
}

// The lines of text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The printed commands of a refusal: its lines that start with two spaces.
std::vector<std::string> commands(const std::string& message) {
    std::vector<std::string> out;
    for (const std::string& line : lines(message)) {
        if (line.compare(0, 2, "  ") == 0) out.push_back(line.substr(2));
    }
    return out;
}

// Runs the program on name, from the directory that holds it.
Result refuse_in(const std::string& dir, const std::string& name, const std::string& locale) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    Options options;
    options.locale = locale;
    const Result result = run({"--", name}, "", options);
    std::filesystem::current_path(here);
    return result;
}

// True when a UTF-8 locale can be tested here: this test program has
// C.UTF-8 to check lines with, and the program takes it. Natively the two
// go together; under qemu-user the target's C library finds no locale
// files of its own byte order, so the program is asked: given a name above
// ASCII, does it show it as typed?
bool utf8_runs() {
    if (utf8_locale() == nullptr) return false;
    if (!testing_run::kEmulated) return true;
    Options options;
    options.locale = "C.UTF-8";
    const Result probe = run({"/nonexistent/\xc3\xa9"}, "", options);
    return probe.err.find("'/nonexistent/\xc3\xa9'") != std::string::npos;
}
const std::string kNoUtf8 = testing_skip::not_run_here(
    "names in a UTF-8 locale", "the C.UTF-8 locale, which this C library lacks here");

// The locales a test runs the program under: C, and C.UTF-8 where it runs.
std::vector<std::string> locales() {
    static const bool utf8 = utf8_runs();
    if (utf8) return {"C", "C.UTF-8"};
    return {"C"};
}

// Every line of every refusal is safe for a terminal, the first shows the
// name with each unsafe byte escaped, and a command shows the name only
// where the first line shows it as typed; vips never gets a name that ends
// in "[...]", which it would take for load options.
TEST(Hints, HostileNamesLeaveNoUnsafeByteOnAnyLine) {
    const std::string dir = testing_run::temp_dir() + "/hostile";
    std::filesystem::create_directories(dir);
    Image image = testing_pgm::random_image(4, 3, 255, 255, 24);
    for (const Hostile& h : hostile_names()) {
        std::ofstream(dir + "/" + h.name, std::ios::binary) << png(image);
        for (const std::string& locale : locales()) {
            const bool utf8 = locale != "C";
            SCOPED_TRACE(std::string(h.what) + ", " + locale);
            const Result result = refuse_in(dir, h.name, locale);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(unsafe_byte(result.err, utf8), "") << result.err;
            const std::string shown = utf8 ? h.shown_utf8 : h.shown_c;
            EXPECT_EQ(result.err.compare(0, 15 + shown.size(), "edgefilter: '" + shown + "' "), 0)
                << result.err;
            const bool named = shown == h.name;
            std::string stem = h.name.substr(0, h.name.rfind('.'));
            if (stem.empty()) stem = h.name;
            const std::string out = named ? word(stem + "-edges.pgm").replace(1, 2, "")
                                          : "FILE-edges.pgm";
            const std::string file = named ? word(h.name) : "FILE.png";
            const bool vips_named = named && h.name.back() != ']';
            const std::vector<std::string> printed = commands(result.err);
            ASSERT_EQ(printed.size(), 2u) << result.err;
            EXPECT_EQ(printed[0], "convert " + file + " -colorspace Gray pgm:- | edgefilter > " + out);
            EXPECT_EQ(printed[1], "vips colourspace " + (vips_named ? file : "FILE.png") +
                                      " .pgm b-w | edgefilter > " +
                                      (vips_named ? out : "FILE-edges.pgm"));
        }
        std::filesystem::remove(dir + "/" + h.name);
    }
}

// Names the user typed are shown whole, as typed where the locale is
// UTF-8; bytes a header holds keep their cap of 40 and their escapes.
TEST(Hints, TypedNamesAreShownWholeAndAsTyped) {
    if (locales().size() == 1) GTEST_SKIP() << kNoUtf8;
    const std::string dir(60, 'd');
    const std::string rose = "Ros\xc3\xa9-" + dir;
    Options utf8;
    utf8.locale = "C.UTF-8";
    const std::string first = testing_run::temp_file("first.pgm", "P5 3 3 255\n123456789");
    const Result extra = run({"--", first, rose}, "", utf8);
    EXPECT_EQ(extra.err.substr(0, extra.err.find('\n')),
              "edgefilter: extra operand '" + rose + "'");
    const Result cpu = run({"--cpu=" + rose}, "", utf8);
    EXPECT_EQ(cpu.err.substr(0, cpu.err.find('\n')),
              "edgefilter: invalid argument '" + rose + "' for '--cpu'");
    const Result missing = run({"/nonexistent/" + rose}, "", utf8);
    EXPECT_EQ(missing.err, "edgefilter: cannot open '/nonexistent/" + rose +
                               "': No such file or directory\n");
    const Result in_c = run({"/nonexistent/" + rose});
    EXPECT_EQ(in_c.err, "edgefilter: cannot open '/nonexistent/Ros\\xc3\\xa9-" + dir +
                            "': No such file or directory\n");
    const Result bad = run({}, "P5 " + rose + " 3 255\n", utf8);
    EXPECT_EQ(bad.err, "edgefilter: bad width 'Ros\\xc3\\xa9-" + dir.substr(0, 14) +
                           "...' in standard input: must be a whole number from 1 to 2147483647\n");
}

// ---- Running what a refusal prints.

// The text as one word for sh.
std::string sh_word(const std::string& text) {
    std::string w = "'";
    for (const char c : text) w += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return w + "'";
}

// A directory holding an `edgefilter` that starts the built program (under
// its emulator, if any), for the PATH of the printed commands.
const std::string& bin_dir() {
    static const std::string dir = [] {
        const std::string made = testing_run::temp_dir() + "/bin";
        std::filesystem::create_directories(made);
        std::string script = "#!/bin/sh\nexec";
        for (const std::string& w : testing_run::launch()) script += " " + sh_word(w);
        std::ofstream(made + "/edgefilter") << script << " \"$@\"\n";
        std::filesystem::permissions(made + "/edgefilter", std::filesystem::perms::owner_all);
        return made;
    }();
    return dir;
}

bool tools_here() {
    return std::system("command -v convert >/dev/null 2>&1 && command -v vips >/dev/null 2>&1") ==
           0;
}
// A machine without them lacks packages, which CI installs: this is no
// limit of the host (tests/support/not_run.h), and CI's check of the skips
// fails on it.
constexpr const char* kNoTools =
    "the printed commands were not run: ImageMagick's convert and vips are not installed "
    "(packages imagemagick and libvips-tools, scripts/packages.txt)";

// Runs command with sh in dir, as a user would paste it; returns what it
// said on standard error.
std::string shell_in(const std::string& dir, const std::string& command,
                     const std::string& locale) {
    const std::string script = dir + ".sh";
    const std::string err = dir + ".err";
    std::ofstream(script, std::ios::binary)
        << "cd " << sh_word(dir) << " || exit 99\nPATH=" << sh_word(bin_dir())
        << ":\"$PATH\"\nLC_ALL=" << locale << "\nexport LC_ALL\n"
        << command << "\n";
    const int status = std::system(("sh " + sh_word(script) + " 2>" + sh_word(err)).c_str());
    return "status " + std::to_string(status) + ": " + testing_run::read_file(err);
}

// The file a printed command writes its edges to: the word after its last
// " > ", unquoted.
std::string output_of(const std::string& command) {
    std::string w = command.substr(command.rfind(" > ") + 3);
    if (w[0] != '\'') return w;
    std::string name;
    for (std::size_t i = 1; i + 1 < w.size(); ++i) {
        if (w.compare(i, 4, "'\\''") == 0) {
            name += '\'';
            i += 3;
        } else {
            name += w[i];
        }
    }
    return name;
}

// Runs every command of a refusal: where it names the file, beside it and
// the decoys; where it has the placeholder FILE.<extension>, in a new
// directory holding the file under that name. Each must write the edges
// of expected to the file it names.
void run_commands(const std::string& dir, const std::string& message, const std::string& content,
                  const std::string& extension, const Image& expected,
                  const std::string& locale) {
    const std::string placeholder = "FILE." + extension;
    const std::vector<std::string> printed = commands(message);
    EXPECT_FALSE(printed.empty()) << message;
    int n = 0;
    for (const std::string& command : printed) {
        SCOPED_TRACE(command);
        std::string where = dir;
        if (command.find(" " + placeholder + " ") != std::string::npos) {
            where = dir + "-placeholder-" + std::to_string(n++);
            std::filesystem::create_directories(where);
            std::ofstream(where + "/" + placeholder, std::ios::binary) << content;
        }
        const std::string said = shell_in(where, command, locale);
        const std::string out_path = where + "/" + output_of(command);
        const Image got = testing_pgm::decode(testing_run::read_file(out_path));
        const Image want = testing_pgm::naive_edges(expected);
        EXPECT_EQ(got.cols, want.cols) << said;
        EXPECT_EQ(got.rows, want.rows) << said;
        EXPECT_EQ(got.maxval, want.maxval) << said;
        EXPECT_EQ(got.samples, want.samples) << said;
        std::filesystem::remove(out_path);
    }
}

// A new directory for one run, with the decoys in it: another image, of
// another size, under every name a misreading tool would make.
std::string run_dir(const std::string& label) {
    static int count = 0;
    const std::string dir = testing_run::temp_dir() + "/run-" + std::to_string(++count) + "-" + label;
    std::filesystem::create_directories(dir);
    const std::string decoy = png(testing_pgm::random_image(6, 5, 255, 255, 7));
    for (const char* name : kDecoys) {
        std::ofstream(dir + "/" + name, std::ios::binary)
            << (std::string(name) == "list.png" ? "x.png\n" : decoy);
    }
    return dir;
}

// Each printed command, run by the shell, reads the named file and no
// other (decoys stand under the names a tool might make of it) and writes
// the edges where it says.
TEST(Hints, PrintedCommandsReadTheNamedFile) {
    if (!tools_here()) GTEST_SKIP() << kNoTools;
    const Image image = testing_pgm::random_image(4, 3, 255, 255, 31);
    for (const Hostile& h : hostile_names()) {
        for (const std::string& locale : locales()) {
            SCOPED_TRACE(std::string(h.what) + ", " + locale);
            const std::string dir = run_dir(locale);
            std::ofstream(dir + "/" + h.name, std::ios::binary) << png(image);
            const Result result = refuse_in(dir, h.name, locale);
            run_commands(dir, result.err, png(image), "png", image, locale);
        }
    }
}

// The sample size the header gives is kept on every route: 16 bits where
// a PNG, a TIFF, a PPM or a PAM has them (vips: grey16), 8 bits elsewhere
// (b-w); a bitmap becomes 0 and 255.
TEST(Hints, EveryRouteKeepsTheSampleSize) {
    const Image deep = testing_pgm::random_image(5, 4, 65535, 65535, 3);
    const Image flat = testing_pgm::random_image(5, 4, 255, 255, 4);
    Image bits = flat;  // a PBM's 1 is black
    std::string pbm = "P1\n5 4\n";
    for (std::uint32_t& v : bits.samples) {
        pbm += v & 1 ? "1 " : "0 ";
        v = v & 1 ? 0 : 255;
    }
    const Image big = testing_pgm::random_image(200, 200, 65535, 65535, 5);
    Image pam_bits = flat;  // a PAM bitmap's 1 is white
    pam_bits.maxval = 1;
    Image pam_bits_shown = flat;
    for (std::size_t i = 0; i < flat.samples.size(); ++i) {
        pam_bits.samples[i] = flat.samples[i] & 1;
        pam_bits_shown.samples[i] = flat.samples[i] & 1 ? 255 : 0;
    }
    struct Case {
        std::string name;
        std::string content;
        Image expected;
        const char* vips_colourspace;  // null: no vips command
    };
    const Case cases[] = {
        {"deep.png", png(deep), deep, "grey16"},
        {"flat.png", png(flat), flat, "b-w"},
        {"deep.tif", tiff(deep), deep, "grey16"},
        {"flat.tif", tiff(flat), flat, "b-w"},
        {"deep.ppm", ppm(deep), deep, "grey16"},
        {"flat.ppm", ppm(flat), flat, "b-w"},
        {"bits.pbm", pbm, bits, "b-w"},
        {"deep-color.png", png(deep, true), deep, "grey16"},
        // Its directory beyond what the reader looks ahead in a pipe: read
        // at its offset in the file.
        {"big.tif", tiff(big), big, "grey16"},
        {"deep-motorola.tif", tiff(deep, {true, false}), deep, "grey16"},
        {"flat-motorola.tif", tiff(flat, {true, false}), flat, "b-w"},
        {"deep-bigtiff.tif", tiff(deep, {false, true}), deep, "grey16"},
        {"flat-bigtiff.tif", tiff(flat, {true, true}), flat, "b-w"},
        {"big-bigtiff.tif", tiff(big, {true, true}), big, "grey16"},
        // PAM images are ImageMagick's alone.
        {"deep-alpha.pam", pam(deep, "GRAYSCALE_ALPHA", 1, true), deep, nullptr},
        {"deep-color.pam", pam(deep, "RGB", 3, false), deep, nullptr},
        {"bits.pam", pam(pam_bits, "BLACKANDWHITE", 1, false), pam_bits_shown, nullptr},
    };
    const bool tools = tools_here();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = run_dir("depth");
        std::ofstream(dir + "/" + c.name, std::ios::binary) << c.content;
        const Result named = refuse_in(dir, c.name, "C");
        // Standard input, whose header says the same, gets the same route.
        const Result piped = run({}, c.content);
        for (const Result* r : {&named, &piped}) {
            if (c.vips_colourspace == nullptr) {
                EXPECT_EQ(r->err.find("vips"), std::string::npos) << r->err;
            } else {
                EXPECT_NE(r->err.find(std::string(" .pgm ") + c.vips_colourspace + " | "),
                          std::string::npos)
                    << r->err;
            }
        }
        if (tools) {
            const std::string extension = c.name.substr(c.name.find('.') + 1);
            run_commands(dir, named.err, c.content, extension, c.expected, "C");
            run_commands(dir + "-in", piped.err, c.content, extension, c.expected, "C");
        }
    }
    if (!tools) GTEST_SKIP() << kNoTools;
}

// A Latin-1 locale made for this run: the name to give LC_ALL, with
// LOCPATH set for the programs started; "" where it cannot be made.
std::string latin1_locale() {
    static const std::string name = [] {
        const std::string dir = testing_run::temp_dir() + "/locales";
        std::filesystem::create_directories(dir);
        const std::string made = "en_US.ISO-8859-1";
        const std::string command = "localedef -i en_US -f ISO-8859-1 " + sh_word(dir + "/" + made) +
                                    " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return std::string();
        setenv("LOCPATH", dir.c_str(), 1);
        return made;
    }();
    return name;
}

// The locale decides how a message shows a name, and nothing else: images,
// headers with bytes above ASCII (which a Latin-1 or UTF-8 character
// class would call space or letter) and their refusals give the same bytes
// and status under C, C.UTF-8 and Latin-1.
TEST(Hints, EveryLocaleGivesTheSameBytes) {
    if (locales().size() == 1) {
        GTEST_SKIP() << testing_skip::not_run_here(
            "the same bytes in other locales",
            "the C.UTF-8 and Latin-1 locales, which this C library lacks here");
    }
    const std::string latin1 = latin1_locale();
    if (latin1.empty()) {
        GTEST_SKIP() << "the Latin-1 run was not done: localedef could not make "
                        "en_US.ISO-8859-1 (package locales, scripts/packages.txt)";
    }
    const Image flat = testing_pgm::random_image(5, 4, 255, 255, 11);
    const Image deep = testing_pgm::random_image(5, 4, 65535, 65535, 12);
    const std::string plain = testing_pgm::encode(flat, true);
    const std::string inputs[] = {
        testing_pgm::encode(flat, false),
        testing_pgm::encode(deep, false),
        plain,
        "P5\n# caf\xc3\xa9 \xe9\xa0\x85\n5 4\n255\n" + testing_pgm::encode(flat, false).substr(11),
        "P5\xa0" "5 4 255\n",          // no-break space in Latin-1
        "P5\n5\x85" "4 255\n",        // NEL, a space to some character classes
        "P2 3 3 255\n1\xa0" "2 3 4 5 6 7 8 9\n",
        "P2 3 3 255\n\xb2 2 3 4 5 6 7 8 9\n",  // superscript two, a digit to some
        "\xef\xbb\xbfP5 3 3 255\n123456789",
        "P7\nWIDTH 3\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GR\xc3\x85Y\nENDHDR\n123456789",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(testing::PrintToString(input));
        for (const bool forced_plain : {false, true}) {
            const std::vector<std::string> args =
                forced_plain ? std::vector<std::string>{"--plain"} : std::vector<std::string>{};
            Options options;
            const Result c = run(args, input, options);
            for (const std::string& locale : {std::string("C.UTF-8"), latin1}) {
                options.locale = locale;
                const Result other = run(args, input, options);
                EXPECT_EQ(other.status, c.status) << locale;
                EXPECT_EQ(other.out, c.out) << locale;
                EXPECT_EQ(other.err, c.err) << locale;
            }
        }
    }
    // Latin-1 is not UTF-8: a name above ASCII is escaped there.
    Options options;
    options.locale = latin1;
    const Result named = run({"/nonexistent/caf\xc3\xa9"}, "", options);
    EXPECT_EQ(named.err,
              "edgefilter: cannot open '/nonexistent/caf\\xc3\\xa9': No such file or directory\n");
}

#endif

}  // namespace

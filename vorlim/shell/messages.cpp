// The messages' framing and the one way out of a failure: the program's
// prefix, pm_error's frame of the image last read, warnings, the names a
// user typed shown safely, exhausted memory, and the end of the process
// with its clean-ups and what was written flushed.
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "streams.h"

namespace vorlim {

namespace {
// The image whose header was read last, as pm_error frames the program's
// messages: "'x.pgm' is 2x2: ", or empty before any header.
std::string g_image;
// The clean-ups every failure runs first (at_failure).
void (*g_clean_ups[4])() = {};
int g_clean_up_count = 0;

void run_clean_ups() {
    for (int i = 0; i < g_clean_up_count; ++i) g_clean_ups[i]();
}

// True when the user's character set is UTF-8: messages may then show the
// names a user typed as they were typed. It takes the character set, and
// nothing else of the locale, at the first message that shows a name: it
// decides only how a message shows one (headers and samples are bytes in
// every locale, and numbers are printed the same in all of them), and
// reading the locale's files at start-up costs a run on a small image a
// twentieth of its time.
bool utf8_locale() {
    static const bool utf8 = [] {
        (void)std::setlocale(LC_CTYPE, "");
        return charset_is_utf8();
    }();
    return utf8;
}

// The code point of the valid UTF-8 sequence that starts bytes[0, len),
// and its length; length 0 for an invalid one (a stray or missing
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
struct CodePoint {
    std::uint32_t value = 0;
    std::size_t length = 0;
};
CodePoint decode_utf8(const unsigned char* bytes, std::size_t len) {
    const unsigned char lead = bytes[0];
    CodePoint c;
    std::uint32_t least = 0;  // below this the form is overlong
    if (lead >= 0xc2 && lead <= 0xdf) {
        c = {lead & 0x1fu, 2};
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        c = {lead & 0x0fu, 3};
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        c = {lead & 0x07u, 4};
        least = 0x10000;
    } else {
        return {};
    }
    if (len < c.length) return {};
    for (std::size_t i = 1; i < c.length; ++i) {
        if ((bytes[i] & 0xc0) != 0x80) return {};
        c.value = c.value << 6 | (bytes[i] & 0x3fu);
    }
    if (c.value < least || c.value > 0x10ffff || (c.value >= 0xd800 && c.value <= 0xdfff)) {
        return {};
    }
    return c;
}

// Characters above ASCII that a terminal acts on or that change how the
// text around them looks: the C1 controls, which some terminals obey
// (CSI, OSC), and the format characters that reorder text (bidirectional
// marks, embeddings, overrides and isolates), hide it (zero-width
// characters, the soft hyphen, tags) or break its lines.
bool acts_or_hides(std::uint32_t c) {
    return c < 0xa0 || c == 0xad || c == 0x61c || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb) || (c >= 0xe0000 && c <= 0xe007f);
}

// The first half of the way out: the registered clean-ups run (the
// temporary of --output goes) and what was written to a stream stays
// written. Takes no memory: flushing takes none either (stdio falls back to
// unbuffered writes), but should anything in it run out, the failure that
// reports so skips it, and one message appears.
void wind_up() {
    static bool flushing = false;
    run_clean_ups();
    if (flushing) return;
    flushing = true;
    flush_all_quietly();
}

}  // namespace

// The two ends below are the only ones of a failure; --help and --version
// end with status 0 (options.cpp), and a caught signal raised again
// (destination.cpp).
void end_with(const std::string& text, int status) {
    wind_up();
    // Nothing is left to report a failed message write to; the status says it.
    (void)std::fputs(text.c_str(), stderr);
    std::exit(status);
}

void exhausted_memory() {
    wind_up();
    (void)std::fputs(pm_program.name, stderr);
    (void)std::fputs(": out of memory\n", stderr);
    std::exit(1);
}

void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = formatted(format, args);
    va_end(args);
    end_with(std::string(pm_program.name) + ": " + message + "\n");
}

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = formatted(format, args);
    va_end(args);
    // A warning ends nothing, and a lost one changes no result.
    (void)std::fputs((std::string(pm_program.name) + ": warning: " + message + "\n").c_str(),
                     stderr);
}

void report(const Status& status) {
    end_with(std::string(pm_program.name) + ": " + status.message() + "\n",
         status.outcome() == Outcome::no_image ? kNoImageStatus : 1);
}

void note_image(const Stream& s, int cols, int rows) {
    // ASCII 'x', as in the geometry other image tools print ("2x2"): the
    // message stays the same bytes in every locale and log, and grep finds it.
    g_image = s.where + " is " + std::to_string(cols) + "x" + std::to_string(rows) + ": ";
}

void at_failure(void (*clean_up)()) {
    if (g_clean_up_count < static_cast<int>(sizeof g_clean_ups / sizeof g_clean_ups[0])) {
        g_clean_ups[g_clean_up_count++] = clean_up;
    }
}

std::size_t shown_as_is(const char* bytes, std::size_t len) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (len == 0) return 0;
    if (p[0] < 0x80) return p[0] >= 0x20 && p[0] < 0x7f ? 1 : 0;
    // In another character set a byte above 0x7f may be a C1 control
    // (0x9b is CSI in Latin-1), whatever UTF-8 would make of it.
    if (!utf8_locale()) return 0;
    const CodePoint c = decode_utf8(p, len);
    return c.length == 0 || acts_or_hides(c.value) ? 0 : c.length;
}

bool shown_whole(const std::string& name) {
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = shown_as_is(name.data() + i, name.size() - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string quoted_name(const char* name) {
    const std::size_t len = std::strlen(name);
    std::string text = "'";
    for (std::size_t i = 0; i < len;) {
        const std::size_t n = shown_as_is(name + i, len - i);
        if (n > 0) {
            text.append(name + i, n);
            i += n;
        } else {
            char hex[5];
            (void)std::snprintf(hex, sizeof hex, "\\x%02x",
                                static_cast<unsigned char>(name[i]));  // always fits
            text += hex;
            ++i;
        }
    }
    return text + "'";
}

}  // namespace vorlim

void pm_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = vorlim::formatted(format, args);
    va_end(args);
    vorlim::end_with(std::string(pm_program.name) + ": " + vorlim::g_image + message + "\n");
}



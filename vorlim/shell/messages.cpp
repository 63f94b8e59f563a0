// Messages, usage, and the options that pgm_init takes out of argv.
#include <getopt.h>
#ifndef _WIN32
#include <langinfo.h>
#endif

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cpu_features.h"
#include "destination.h"
#include "internal.h"
#include "streams.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vorlim {

namespace {
bool g_plain_forced = false;
FailureHandler g_failure_handler = nullptr;
// The operands pgm_init left, for the reason pm_usage gives.
char** g_operands = nullptr;
int g_operand_count = 0;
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
#ifdef _WIN32
        return false;
#else
        const char* set = nl_langinfo(CODESET);
        return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
#endif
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

// The end of every failure: the registered clean-ups run (the temporary of
// --output goes), what was written to a stream stays written, then the text
// goes to standard error and the process ends with the status (1 but for an
// input with no image), unless a fuzz target has taken failures over.
[[noreturn]] void end_with(const std::string& text, int status = 1) {
    run_clean_ups();
    flush_all_quietly();
    if (g_failure_handler != nullptr) g_failure_handler(text.c_str());
    // Nothing is left to report a failed message write to; the status says it.
    (void)std::fputs(text.c_str(), stderr);
    std::exit(status);
}

// Prints text on standard output for --help and --version, then exits 0,
// or 1 if the text could not be written.
[[noreturn]] void print_and_exit(const std::string& text) {
    (void)std::fputs(text.c_str(), stdout);  // ferror below sees a failure
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        pm_error("error writing standard output: %s", std::strerror(errno));
    }
    std::exit(0);
}

// The line that says how to invoke the program, built from its synopsis.
std::string usage_line(const char* synopsis) {
    return std::string("Usage: ") + pm_program.name + " [OPTION]... " + synopsis + "\n";
}

// Ends a command line that was used wrongly the way GNU tools do: the reason
// as a message, then the usage line when there is one, then where to find
// the right use.
[[noreturn]] void fail_usage(const std::string& reason, const std::string& usage = "") {
    end_with(std::string(pm_program.name) + ": " + reason + "\n" + usage + "Try '" +
         pm_program.name + " --help' for more information.\n");
}

// The operands a synopsis allows: every word is one, a word in brackets may
// be left out, and "..." after a word lets it repeat.
struct OperandLimits {
    int min = 0;
    int max = 0;  // -1: no limit
};
OperandLimits operand_limits(const char* synopsis) {
    OperandLimits limits;
    for (const char* p = synopsis; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const char* end = std::strchr(p, ' ');
        if (end == nullptr) end = p + std::strlen(p);
        const std::string word(p, end);
        if (word.front() != '[') ++limits.min;
        if (limits.max >= 0) ++limits.max;
        if (word.size() >= 3 && word.compare(word.size() - 3, 3, "...") == 0) limits.max = -1;
        p = end;
    }
    return limits;
}

// Long options only; their codes lie above every character, so that an
// argument given to one is told apart from an unknown short option.
// --output has -o too.
enum OptionCode : int { kOptPlain = 256, kOptCpu, kOptOutput, kOptHelp, kOptVersion };
const option kOptions[] = {
    {"plain", no_argument, nullptr, kOptPlain},
    {"cpu", required_argument, nullptr, kOptCpu},
    {"output", required_argument, nullptr, kOptOutput},
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};
// The short options; the leading ':' makes getopt_long return ':' for a
// missing argument, so that it is told apart from an unknown option.
const char kShortOptions[] = ":o:";

// The message for the argument getopt_long refused. With opterr off it
// prints nothing itself, so the wording is the same on every C library
// (glibc, musl, MinGW-w64's BSD-derived one): GNU's.
[[noreturn]] void refuse_option(int code, char* argv[]) {
    if (code == ':' && optopt < kOptPlain) {
        const char c = static_cast<char>(optopt);
        fail_usage("option requires an argument -- " + quoted(&c, 1));
    }
    if (optopt >= kOptPlain) {
        const option& refused = kOptions[optopt - kOptPlain];
        fail_usage(std::string("option '--") + refused.name +
                   (refused.has_arg == required_argument ? "' requires an argument"
                                                         : "' doesn't allow an argument"));
    }
    if (optopt != 0) {
        const char c = static_cast<char>(optopt);
        fail_usage("invalid option -- " + quoted(&c, 1));
    }
    // An unknown long option (none of ours is a prefix of another, so an
    // abbreviation is never ambiguous); getopt_long has stepped past it.
    const char* arg = argv[optind - 1];
    fail_usage("unrecognized option " + quoted_name(arg));
}

// --cpu=LEVEL: caps the processor features of every dispatch point; one
// that has chosen already chooses again at its next use.
void set_cpu_level(const char* level) {
    if (cpu::set_level(level)) return;
    std::string levels;
    for (const cpu::Level& known : cpu::levels()) {
        levels += levels.empty() ? "" : ", ";
        levels += known.name;
    }
    fail_usage("invalid argument " + quoted_name(level) +
               " for '--cpu'\nValid arguments are: " + levels);
}
}  // namespace

void exhausted_memory() {
    run_clean_ups();
    // Flushing takes no memory either (stdio falls back to unbuffered
    // writes), but should anything in it run out, the nested call reports
    // and ends the process: the message appears once.
    static bool flushing = false;
    if (!flushing) {
        flushing = true;
        flush_all_quietly();
    }
    (void)std::fputs(pm_program.name, stderr);
    (void)std::fputs(": out of memory\n", stderr);
    std::exit(1);
}

bool plain_forced() { return g_plain_forced; }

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

void take_failures(FailureHandler handler) {
    g_failure_handler = handler;
}

}  // namespace vorlim

void pm_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = vorlim::formatted(format, args);
    va_end(args);
    vorlim::end_with(std::string(pm_program.name) + ": " + vorlim::g_image + message + "\n");
}

void pm_usage(const char* synopsis) {
    using vorlim::g_operand_count;
    const std::string usage = vorlim::usage_line(synopsis);
    const vorlim::OperandLimits limits = vorlim::operand_limits(synopsis);
    if (limits.max >= 0 && g_operand_count > limits.max) {
        const char* extra = vorlim::g_operands[limits.max];
        vorlim::fail_usage("extra operand " + vorlim::quoted_name(extra), usage);
    }
    if (g_operand_count < limits.min) vorlim::fail_usage("missing operand", usage);
    vorlim::fail_usage("wrong operands", usage);
}

void pgm_init(int* argcP, char* argv[]) {
    // From here on, memory exhausted anywhere (a string, a list) is a
    // failure reported like the others, not an exception nobody catches.
    std::set_new_handler(vorlim::exhausted_memory);
#ifdef _WIN32
    // Image bytes must pass untranslated, in files opened later too.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;
#endif
    vorlim::use_utf8_arguments(*argcP, argv);
    // A program started with an empty argument vector has no operands; its
    // argv has no room for rewriting, and nothing past argv[0] is read.
    if (*argcP < 1) {
        *argcP = 1;
        return;
    }
    // GNU rules: long options may be abbreviated, options and operands may
    // come in any order (unless POSIXLY_CORRECT is set), "--" ends the
    // options, and "-" is an operand.
    opterr = 0;
    int code = 0;
    while ((code = getopt_long(*argcP, argv, vorlim::kShortOptions, vorlim::kOptions, nullptr)) !=
           -1) {
        switch (code) {
        case vorlim::kOptPlain:
            vorlim::g_plain_forced = true;
            break;
        case vorlim::kOptCpu:
            vorlim::set_cpu_level(optarg);
            break;
        case 'o':
        case vorlim::kOptOutput:
            vorlim::set_destination(optarg);
            break;
        case vorlim::kOptHelp:
            vorlim::print_and_exit(vorlim::usage_line(pm_program.synopsis) +
                                   pm_program.help);
        case vorlim::kOptVersion:
            vorlim::print_and_exit(std::string(pm_program.name) + " " +
                                   pm_program.version + "\n" + pm_program.license + "\n");
        default:
            vorlim::refuse_option(code, argv);
        }
    }
    // Once every option is known (--help wins), and before any input is
    // opened.
    vorlim::check_destination();
    // getopt_long has moved the operands, in order, to the end.
    int kept = 1;
    for (int i = optind; i < *argcP; ++i) argv[kept++] = argv[i];
    argv[kept] = nullptr;
    *argcP = kept;
    vorlim::g_operands = argv + 1;
    vorlim::g_operand_count = kept - 1;
}

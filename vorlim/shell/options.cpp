// The options pgm_init takes out of argv, as GNU tools parse them, and the
// usage a command line breaks: --help and --version printed, the operands
// the synopsis allows counted for pm_usage's reason, --cpu and --output
// taken.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cpu_features.h"
#include "destination.h"
#include "internal.h"

namespace vorlim {

namespace {
bool g_plain_forced = false;
// The operands pgm_init left, for the reason pm_usage gives.
char** g_operands = nullptr;
int g_operand_count = 0;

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

bool plain_forced() { return g_plain_forced; }

}  // namespace vorlim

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
    // Image bytes must pass untranslated, in files opened later too.
    vorlim::use_binary_streams();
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

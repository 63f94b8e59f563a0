// Messages, usage, and the options that pgm_init takes out of argv.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "testing.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vorlim {

namespace {
bool g_plain_forced = false;
hooks::FailureHandler g_failure_handler = nullptr;

// The end of every failure: what was written stays written, then the text
// goes to standard error and the process ends with status 1, unless a fuzz
// target has taken failures over.
[[noreturn]] void fail(const std::string& text) {
    flush_all_quietly();
    if (g_failure_handler != nullptr) g_failure_handler(text.c_str());
    // Nothing is left to report a failed message write to; the status says it.
    (void)std::fputs(text.c_str(), stderr);
    std::exit(1);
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
}  // namespace

void exhausted_memory() {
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

std::string quoted(const char* bytes, std::size_t len, std::size_t max_len) {
    std::string text = "'";
    for (std::size_t i = 0; i < len && i < max_len; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            (void)std::snprintf(hex, sizeof hex, "\\x%02x", c);  // always fits
            text += hex;
        }
    }
    if (len > max_len) text += "...";
    return text + "'";
}

void hooks::set_failure_handler(FailureHandler handler) {
    g_failure_handler = handler;
}

}  // namespace vorlim

void pm_error(const char* format, ...) {
    std::string text = std::string(pm_program.name) + ": ";
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int len = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (len > 0) {
        const std::size_t start = text.size();
        text.resize(start + static_cast<std::size_t>(len) + 1);
        (void)std::vsnprintf(&text[start], static_cast<std::size_t>(len) + 1, format, again);
        text.resize(start + static_cast<std::size_t>(len));
    }
    va_end(again);
    vorlim::fail(text + "\n");
}

void pm_usage(const char* synopsis) {
    vorlim::fail(std::string("usage: ") + pm_program.name + " " + synopsis +
                 "\nTry '" + pm_program.name + " --help' for more information.\n");
}

void pgm_init(int* argcP, char* argv[]) {
    // From here on, memory exhausted anywhere (a string, a list) is a
    // failure reported like the others, not an exception nobody catches.
    std::set_new_handler([] { vorlim::exhausted_memory(); });
#ifdef _WIN32
    // Image bytes must pass untranslated, in files opened later too.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;
#endif
    // A program started with an empty argument vector has no operands; its
    // argv has no room for rewriting, and nothing past argv[0] is read.
    if (*argcP < 1) {
        *argcP = 1;
        return;
    }
    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < *argcP; ++i) {
        const char* arg = argv[i];
        bool is_option = !options_ended && arg[0] == '-' && arg[1] != '\0';
        if (!is_option) {
            argv[kept++] = argv[i];
        } else if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(arg, "--plain") == 0) {
            vorlim::g_plain_forced = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            vorlim::print_and_exit(std::string("Usage: ") + pm_program.name +
                                   " [OPTION]... " + pm_program.synopsis +
                                   "\n" + pm_program.help);
        } else if (std::strcmp(arg, "--version") == 0) {
            vorlim::print_and_exit(std::string(pm_program.name) + " " +
                                   pm_program.version + "\n" +
                                   pm_program.license + "\n");
        } else {
            (void)std::fprintf(stderr, "%s: unrecognized option %s\n", pm_program.name,
                               vorlim::quoted(arg, std::strlen(arg)).c_str());
            pm_usage(pm_program.synopsis);
        }
    }
    argv[kept] = nullptr;
    *argcP = kept;
}

// Runs the edgefilter executable as a child process, the way a shell would.
#ifndef EDGEFILTER_TESTS_RUN_H
#define EDGEFILTER_TESTS_RUN_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace testing_run {

// How the child's standard input is given.
enum class Feed {
    kFile,    // a regular file holding the input
    kPipe,    // a pipe, written in one go
    kChunks,  // a pipe, written chunk_size bytes at a time
    kNone,    // /dev/null
    kPath,    // the file or directory at Options::stdin_path
};

struct Options {
    Feed feed = Feed::kFile;
    std::size_t chunk_size = 1;
    std::string stdout_path;  // empty: captured; else opened for writing
    bool close_stdout = false;
    long address_space_limit = 0;  // bytes, for RLIMIT_AS; 0 for none
    long file_size_limit = 0;      // bytes, for RLIMIT_FSIZE; 0 for none
    std::string stdin_path;        // with Feed::kPath
    bool empty_argv = false;       // start the program with argc 0
    bool close_stdin = false;      // start with standard input closed
    // 0 or more: standard output is a pipe; the test reads this many bytes
    // from it, then closes its end (as `| head -c N` does). Use it with an
    // input that is not a pipe.
    long stdout_pipe_keep = -1;
    bool ignore_sigpipe = false;  // start with SIGPIPE ignored
    // LC_ALL for the program, whose messages show names by its character
    // set: C unless a test asks for another, whatever the tests run under.
    // Ignored on Windows, where messages escape every byte above ASCII.
    std::string locale = "C";

    // Setters by name, for one-line options: fed(Feed::kNone).limit_address_space(n).
    Options& write_stdout_to(std::string path) {
        stdout_path = std::move(path);
        return *this;
    }
    Options& limit_address_space(long bytes) {
        address_space_limit = bytes;
        return *this;
    }
};

// Options with standard input given as feed, and otherwise the defaults.
inline Options fed(Feed feed) {
    Options options;
    options.feed = feed;
    return options;
}

// Options with standard input a pipe written chunk_size bytes at a time.
inline Options chunked(std::size_t chunk_size) {
    Options options = fed(Feed::kChunks);
    options.chunk_size = chunk_size;
    return options;
}

struct Result {
    int status = -1;  // exit status, or -1 if killed by a signal
    int signal = 0;
    long max_rss_kib = 0;  // the child's peak resident memory
    std::string out;
    std::string err;
};

// The reasons of the tests that skip for the platform, in the one form of
// support/not_run.h.

// False when the program is built with sanitizers, which cannot start under
// an address space limit (Options::address_space_limit), or runs under an
// emulator, which the limit would bind as well, or on Windows: tests that
// set a limit skip there, with kNoAddressLimit.
#if defined(EDGEFILTER_SANITIZED) || defined(EDGEFILTER_EMULATED) || defined(_WIN32)
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif
constexpr const char* kNoAddressLimit =
    "not run here: an address space limit needs a native POSIX run without sanitizers "
    "(ASan reserves terabytes at start; an emulator would be bound too)";

// False on Windows, whose processes have no signals, no descriptors to
// close or resource limits to set, and no /dev: tests of those skip there,
// with kNoPosixProcesses.
#ifdef _WIN32
constexpr bool kPosixProcesses = false;
#else
constexpr bool kPosixProcesses = true;
#endif
constexpr const char* kNoPosixProcesses =
    "not run here: process control needs POSIX signals, descriptors, resource limits "
    "and /dev, which Windows lacks";

// False on Windows: the runner reads the child's peak working set there,
// which wine reports unreliably (0 for a short run, the file cache for a
// long one). Tests compare peak memory only where it is measured.
#ifdef _WIN32
constexpr bool kPeakMemoryMeasured = false;
#else
constexpr bool kPeakMemoryMeasured = true;
#endif

// True when the program runs under an emulator (qemu-user, wine).
#ifdef EDGEFILTER_EMULATED
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

// The path of the built program, and the command line that starts it:
// under the emulator, if any, then the path.
const std::string& program();
const std::vector<std::string>& launch();

// The options the program gets before the arguments of every run: the
// --cpu level of this test program (test_main.cpp), if any.
std::vector<std::string>& program_options();

// The argument vector of exec or spawn that starts the program with args:
// the words of launch(), program_options(), then args, then nullptr. The strings are theirs,
// so args must outlive it.
std::vector<char*> program_argv(const std::vector<std::string>& args);

// This process's temporary directory, removed at exit.
const std::string& temp_dir();

// Runs the program with args and the given standard input. On Windows
// (run_windows.cpp) an option that needs POSIX process control throws.
Result run(const std::vector<std::string>& args, const std::string& input = "",
           const Options& options = {});

// The whole content of the file at path.
std::string read_file(const std::string& path);

// Writes a file in this process's temporary directory (removed at exit)
// and returns its path.
std::string temp_file(const std::string& name, const std::string& content);

}  // namespace testing_run

#endif

#include "run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "launch.h"

namespace testing_run {
namespace {

long process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(getpid());
#endif
}

}  // namespace

// The command line that starts the program: the emulator's, if any, then
// the program's path.
const std::vector<std::string>& launch() {
    static const std::vector<std::string> words = EDGEFILTER_LAUNCH;
    return words;
}

const std::string& program() { return launch().back(); }

std::vector<std::string>& program_options() {
    static std::vector<std::string> options;
    return options;
}

std::vector<char*> program_argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& w : launch()) argv.push_back(const_cast<char*>(w.c_str()));
    for (const auto& o : program_options()) argv.push_back(const_cast<char*>(o.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Paths are UTF-8: on Windows, u8path makes them UTF-16 rather than read
// them in the ANSI code page.
std::string read_file(const std::string& path) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

const std::string& temp_dir() {
    static const std::string dir = [] {
        // A new directory of a random name under the system's temporary one.
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        std::filesystem::path made;
        do {
            made = base / ("edgefilter-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(made));
        static const std::filesystem::path removed_at_exit = made;
        static const long owner = process_id();
        // Only by the process that made it: a child made by fork (a death
        // test's) inherits the handler, and ends while its parent still
        // uses the folder. Never throws: a process that ends with a file
        // still open there (a death test's child on Windows, which removes
        // no open file) leaves the folder rather than ending by an exception.
        std::atexit([] {
            if (process_id() != owner) return;
            std::error_code ignored;
            std::filesystem::remove_all(removed_at_exit, ignored);
        });
        return made.string();
    }();
    return dir;
}

std::string temp_file(const std::string& name, const std::string& content) {
    std::string path = temp_dir() + "/" + name;
    std::ofstream(std::filesystem::u8path(path), std::ios::binary) << content;
    return path;
}

}  // namespace testing_run

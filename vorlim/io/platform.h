// What differs between POSIX and Windows (platform.cpp): file names, the
// argument vector, terminals.
#ifndef VORLIM_PLATFORM_H
#define VORLIM_PLATFORM_H

#include <cstdio>
#include <string>

namespace vorlim {

// Files by name. Names are bytes on POSIX and UTF-8 on
// Windows, where they are opened through their UTF-16 form.
std::FILE* open_file(const char* name, const char* mode);
bool is_directory(const char* name);
// True when fd is a terminal (on Windows a console: _isatty is true for NUL
// too).
bool is_terminal(int fd);
#ifdef _WIN32
// The UTF-16 form of the UTF-8 text, or false if it is not valid UTF-8.
bool widen(const char* text, std::wstring& wide);
#endif
// On Windows, points argv[0..argc) at the UTF-8 forms of the command line's
// arguments; elsewhere does nothing.
void use_utf8_arguments(int argc, char* argv[]);

}  // namespace vorlim

#endif

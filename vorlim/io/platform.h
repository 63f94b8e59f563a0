// What differs between POSIX and Windows (platform.cpp): descriptors, the
// standard streams' mode, file names and their rules, the argument vector,
// terminals, the locale's character set. The rest of the library is
// portable code over these.
#ifndef VORLIM_PLATFORM_H
#define VORLIM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vorlim {

// One read of up to room bytes from fd (on Windows at most 1 GiB, what its
// _read takes): what it gave, 0 at the end, -1 with errno.
long read_once(int fd, unsigned char* to, std::size_t room);

// One write of up to len bytes to fd (on Windows at most 1 GiB): how many
// it took, -1 with errno.
long write_once(int fd, const unsigned char* from, std::size_t len);

// After a read (or a write) of fd failed: when it failed for want of data
// (or room) because another program that shares fd made it non-blocking
// (EAGAIN), waits until fd is ready and returns true; else returns false,
// errno as it was. Always false on Windows, which has no such descriptor.
bool waited_until_ready(int fd, bool writing);

// True when a read of fd would wait for its writer (always on Windows,
// which cannot ask a pipe).
bool would_wait(int fd);

// Moves fd's offset as lseek does, 64 bits wide everywhere: the new offset,
// or -1 with errno.
long long seek(int fd, long long offset, int whence);

// Reads exactly n bytes of fd at offset without moving its offset; false
// where they could not all be read, and always on Windows.
bool read_exactly_at(int fd, std::uint64_t offset, unsigned char* to, std::size_t n);

// Makes the standard streams, and every file opened later, pass bytes
// untranslated: on Windows they would turn LF into CR LF; elsewhere does
// nothing.
void use_binary_streams();

// True when the character set of the current LC_CTYPE locale is UTF-8;
// always false on Windows.
bool charset_is_utf8();

// File names' rules: the folder separator is '/', and on Windows the
// backslash too; a Windows name may also start with a drive ("C:"). Pure
// functions of the text; the shell tells the codec what they say of a
// name (Naming), so that the codec knows no platform.
inline bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// True when name is a path from the root (or, on Windows, names a drive).
inline bool is_absolute(const std::string& name) {
    if (name.empty()) return false;
#ifdef _WIN32
    if (name.size() >= 2 && name[1] == ':') return true;
    if (name[0] == '\\') return true;
#endif
    return name[0] == '/';
}

// The length of path's folder part with its final separator ("dir/" of
// "dir/x", "/" of "/x"; on Windows "C:" of "C:x"), 0 for a name in the
// current folder.
inline std::size_t folder_length(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && !is_separator(path[end - 1])) --end;
#ifdef _WIN32
    if (end == 0 && path.size() >= 2 && path[1] == ':') end = 2;  // "C:name"
#endif
    return end;
}

// Where the file's own name starts in path: past its last separator and,
// on Windows, past a ':' anywhere, that of a drive or of a stream
// ("file:stream"); 0 if there is none.
inline std::size_t own_name_start(const std::string& path) {
#ifdef _WIN32
    const char* separators = "/\\:";
#else
    const char* separators = "/";
#endif
    return path.find_last_of(separators) + 1;
}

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

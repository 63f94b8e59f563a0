// What differs between POSIX and Windows: descriptors, the standard
// streams' mode, file names, the argument vector, terminals and the
// locale's character set. On Windows names and arguments are UTF-16
// underneath, and the narrow forms the C runtime offers are in the ANSI
// code page, which cannot name every file; the library works in UTF-8 and
// converts at the edges.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <io.h>

namespace vorlim {

long read_once(int fd, unsigned char* to, std::size_t room) {
    const auto most = static_cast<unsigned>(std::min<std::size_t>(room, 1u << 30));
    return static_cast<long>(_read(fd, to, most));
}

long write_once(int fd, const unsigned char* from, std::size_t len) {
    const auto most = static_cast<unsigned>(std::min<std::size_t>(len, 1u << 30));
    return static_cast<long>(_write(fd, from, most));
}

bool waited_until_ready(int, bool) { return false; }

bool would_wait(int) { return true; }

long long seek(int fd, long long offset, int whence) { return _lseeki64(fd, offset, whence); }

bool read_exactly_at(int, std::uint64_t, unsigned char*, std::size_t) { return false; }

void use_binary_streams() {
    // Files opened later too (_fmode).
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;
}

bool charset_is_utf8() { return false; }

bool widen(const char* text, std::wstring& wide) {
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (size <= 0) return false;
    wide.assign(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), size);
    wide.pop_back();  // the terminating NUL
    return true;
}

std::FILE* open_file(const char* name, const char* mode) {
    std::wstring wide_name;
    if (!widen(name, wide_name)) {
        errno = EINVAL;
        return nullptr;
    }
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(wide_name.c_str(), wide_mode.c_str());
}

bool is_directory(const char* name) {
    std::wstring wide_name;
    if (!widen(name, wide_name)) return false;
    const DWORD attributes = GetFileAttributesW(wide_name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_terminal(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void use_utf8_arguments(int argc, char* argv[]) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    // Kept for the life of the process: argv points into them.
    static std::vector<std::string> held;
    if (count == argc) {  // else the runtime split the line otherwise: leave it
        held.assign(static_cast<std::size_t>(count), std::string());
        for (int i = 0; i < count; ++i) {
            const int size =
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            if (size <= 0) continue;
            std::string& text = held[static_cast<std::size_t>(i)];
            text.assign(static_cast<std::size_t>(size), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
            argv[i] = text.data();
        }
    }
    LocalFree(wide);
}

}  // namespace vorlim

#else

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace vorlim {

long read_once(int fd, unsigned char* to, std::size_t room) {
    return static_cast<long>(::read(fd, to, room));
}

long write_once(int fd, const unsigned char* from, std::size_t len) {
    return static_cast<long>(::write(fd, from, len));
}

bool waited_until_ready(int fd, bool writing) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd ready{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    (void)poll(&ready, 1, -1);
    return true;
}

bool would_wait(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) != 1;
}

long long seek(int fd, long long offset, int whence) {
    return static_cast<long long>(lseek(fd, static_cast<off_t>(offset), whence));
}

bool read_exactly_at(int fd, std::uint64_t offset, unsigned char* to, std::size_t n) {
    return pread(fd, to, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
}

void use_binary_streams() {}  // bytes pass as they are

bool charset_is_utf8() {
    const char* set = nl_langinfo(CODESET);
    return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

std::FILE* open_file(const char* name, const char* mode) { return std::fopen(name, mode); }

bool is_directory(const char* name) {
    struct stat info {};
    return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_terminal(int fd) { return isatty(fd) != 0; }

void use_utf8_arguments(int, char*[]) {}  // the bytes are the names

}  // namespace vorlim

#endif

// --output=FILE: the image goes to a temporary beside FILE that becomes
// FILE only once it is complete, so that FILE is the whole edge image or
// untouched. No fsync, as with `>`: after a power loss the file system may
// hold FILE renamed but not all of its bytes. Its POSIX and Windows
// halves stay here rather than in io/platform.cpp: each is this policy in
// that system's terms (the temporary's mode and owner, the rename over an
// open file, what counts as a device, signals held or a console handler),
// and its clean-up must take no memory; the names' rules are shared.
#include "destination.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "internal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vorlim {
namespace {

// What FILE is found to be before the input is read.
enum class Kind {
    kNone,     // no --output, or "-": standard output as it is
    kCreate,   // absent: made from the temporary
    kReplace,  // a regular file: replaced by the temporary
    kInPlace,  // a device, FIFO, socket or terminal: opened and written
};

struct Destination {
    std::string name;    // as given
    std::string target;  // the final target of the symbolic links name starts
    std::string where;   // for messages
    Kind kind = Kind::kNone;
    bool opened = false;
#ifndef _WIN32
    struct stat info {};  // of an existing target: its mode and owner are kept
#endif
};
Destination g_destination;

// The temporary, for the failure path and the signal handlers: its name is
// set before it exists and not touched again, so that a handler reads it
// without taking memory.
std::string g_temporary;
#ifdef _WIN32
std::wstring g_wide_temporary;
#endif
volatile std::sig_atomic_t g_temporary_exists = 0;

[[noreturn]] void refuse(int error) {
    report("cannot write %s: %s", g_destination.where.c_str(), std::strerror(error));
}

// The folder part of path with its final separator ("dir/", "/"), or ""
// for a name in the current folder.
std::string folder_of(const std::string& path) { return path.substr(0, folder_length(path)); }

// Removes the temporary, if it exists; takes no memory and no lock, for the
// signal handlers and the failure path alike. Windows removes no open file:
// descriptor 1 is closed first there.
void remove_temporary() {
    if (g_temporary_exists == 0) return;
    g_temporary_exists = 0;
#ifdef _WIN32
    (void)_close(1);
    (void)_wunlink(g_wide_temporary.c_str());
#else
    (void)unlink(g_temporary.c_str());
#endif
}

extern "C" void remove_and_die(int signal_number) {
    remove_temporary();
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

#ifndef _WIN32
// A name in the file systems of devices and processes.
bool is_system_name(const std::string& path) {
    return path.compare(0, 5, "/dev/") == 0 || path.compare(0, 6, "/proc/") == 0;
}

// The last target of the symbolic links that path starts, each one's
// target taken from the folder of its link; path itself if it is none.
// The target need not exist: `>` creates it, and so does the rename.
// system is set if a link on the way lies among the devices or processes.
bool follow_links(std::string& path, bool& system) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        system = system || is_system_name(path);
        std::string link(static_cast<std::size_t>(info.st_size) + 256, '\0');
        const ssize_t n = readlink(path.c_str(), &link[0], link.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) == link.size()) continue;  // grew: read it again
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : folder_of(path).append(link);
    }
    errno = ELOOP;
    return false;
}

// Catches the signals that end a run from outside, unless they were
// ignored when the program started (nohup), and makes a size limit
// (RLIMIT_FSIZE) a failed write that the failure path cleans up.
void catch_signals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_and_die;
        sigemptyset(&action.sa_mask);
        (void)sigaction(signal_number, &action, nullptr);
    }
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

// Those signals held off, so that the temporary is never made or renamed
// without g_temporary_exists saying so.
struct SignalsHeld {
    sigset_t old{};
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
        (void)sigprocmask(SIG_BLOCK, &held, &old);
    }
    ~SignalsHeld() { (void)sigprocmask(SIG_SETMASK, &old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A new file named by the template ending in XXXXXX, made by mkstemp
// (mode 0600) and given the mode FILE will have: that of the file it
// replaces, and its owner where that can be given, or 0666 less the umask.
int make_temporary(std::string& name) {
    const int fd = mkstemp(&name[0]);
    if (fd < 0) return fd;
    g_temporary_exists = 1;
    const struct stat& old = g_destination.info;
    if (g_destination.kind == Kind::kReplace) {
        if (old.st_uid != geteuid() || old.st_gid != getegid()) {
            (void)fchown(fd, old.st_uid, old.st_gid);  // only root, or a group of the user's
        }
        (void)fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        (void)umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    return fd;
}

bool replace(const char* from, const char* to) { return std::rename(from, to) == 0; }

#else

void catch_signals() {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        (void)std::signal(signal_number, remove_and_die);
    }
}

struct SignalsHeld {};  // a console handler runs in a thread of its own

// A new file named by the template ending in XXXXXX: a name made from the
// process, the clock and a count, tried until one is new.
int make_temporary(std::string& name) {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const unsigned long long seed =
        GetTickCount64() ^ static_cast<unsigned long long>(GetCurrentProcessId()) << 20;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long bits =
            seed + static_cast<unsigned long long>(attempt) * 0x9e3779b97f4a7c15ULL;
        for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
            name[i] = kDigits[bits % 36];
            bits /= 36;
        }
        if (!widen(name.c_str(), g_wide_temporary)) {
            errno = EINVAL;
            return -1;
        }
        const int fd = _wopen(g_wide_temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            g_temporary_exists = 1;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool replace(const char* from, const char* to) {
    std::wstring wide_from;
    std::wstring wide_to;
    if (!widen(from, wide_from) || !widen(to, wide_to)) {
        errno = EINVAL;
        return false;
    }
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
        errno = EACCES;
        break;
    case ERROR_SHARING_VIOLATION:  // FILE is open in a program that shares no deletion
        errno = EBUSY;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    default:
        errno = EIO;
    }
    return false;
}

#endif

// Puts fd on descriptor 1 in place of what was there; false, with errno, on
// failure.
bool move_to_standard_output(int fd) {
    if (fd == 1) return true;
#ifdef _WIN32
    const bool moved = _dup2(fd, 1) == 0;
    const int error = errno;
    (void)_close(fd);
#else
    const bool moved = dup2(fd, 1) == 1;
    const int error = errno;
    (void)close(fd);
#endif
    errno = error;
    return moved;
}

// What FILE is, found without opening it; with its final target set.
Kind kind_of(Destination& d) {
    d.target = d.name;
#ifdef _WIN32
    std::wstring wide;
    struct _stat64 info {};
    if (!widen(d.name.c_str(), wide)) refuse(EINVAL);
    // A device (NUL, CON, COM1) or a pipe is no file on a disk: written in
    // place. Opened to ask, for no access or else for writing (a console
    // takes no other), which writes nothing.
    for (const DWORD access : {DWORD{0}, DWORD{GENERIC_WRITE}}) {
        const HANDLE handle = CreateFileW(
            wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) continue;
        const DWORD type = GetFileType(handle);
        CloseHandle(handle);
        if (type != FILE_TYPE_DISK) return Kind::kInPlace;
        break;
    }
    if (_wstat64(wide.c_str(), &info) != 0) {
        if (errno != ENOENT) refuse(errno);
        return Kind::kCreate;
    }
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) refuse(EISDIR);
    if (_waccess(wide.c_str(), 2) != 0) refuse(errno);
    return (info.st_mode & _S_IFMT) == _S_IFREG ? Kind::kReplace : Kind::kInPlace;
#else
    struct stat& info = d.info;
    const bool exists = stat(d.name.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) refuse(errno);
    if (exists && S_ISDIR(info.st_mode)) refuse(EISDIR);
    if (exists && access(d.name.c_str(), W_OK) != 0) refuse(errno);
    if (exists && !S_ISREG(info.st_mode)) return Kind::kInPlace;
    bool system = false;
    if (!follow_links(d.target, system)) refuse(errno);
    if (!exists) return Kind::kCreate;  // a name, or a link to one, that nothing has yet
    // A name of a descriptor (/dev/stdout, /proc/self/fd/1) is written as
    // the descriptor's file, never renamed over; so is a link whose text
    // does not name its file.
    struct stat target {};
    if (system || stat(d.target.c_str(), &target) != 0 || target.st_dev != info.st_dev ||
        target.st_ino != info.st_ino) {
        return Kind::kInPlace;
    }
    return Kind::kReplace;
#endif
}

// The folder can take a new file: it exists, and the user may write it.
void check_folder(const std::string& folder) {
    const char* path = folder.empty() ? "." : folder.c_str();
#ifdef _WIN32
    std::wstring wide;
    if (!widen(path, wide)) refuse(EINVAL);
    if (_waccess(wide.c_str(), 2) != 0) refuse(errno);
    if (!is_directory(path)) refuse(ENOTDIR);
#else
    if (access(path, W_OK | X_OK) != 0) refuse(errno);
#endif
}

}  // namespace

void set_destination(const char* name) {
    const bool standard_output = std::strcmp(name, "-") == 0;
    g_destination.name = standard_output ? "" : name;
    g_destination.kind = standard_output ? Kind::kNone : Kind::kCreate;  // checked later
}

void check_destination() {
    Destination& d = g_destination;
    if (d.kind == Kind::kNone) return;
    d.where = quoted_name(d.name.c_str());
    if (d.name.empty()) refuse(ENOENT);
    if (is_separator(d.name.back())) refuse(EISDIR);
    d.kind = kind_of(d);
    if (d.kind != Kind::kInPlace) check_folder(folder_of(d.target));
#ifndef _WIN32
    // Descriptor 1 closed: held by /dev/null until the destination takes
    // it, or the input would be opened on it and then replaced.
    if (fcntl(1, F_GETFD) == -1 && errno == EBADF) {
        const int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0 && fd != 1) {
            (void)dup2(fd, 1);
            (void)close(fd);
        }
    }
#endif
}

void open_destination(Stream& s) {
    Destination& d = g_destination;
    if (d.kind == Kind::kNone || d.opened) return;
    d.opened = true;
    s.where = d.where;
    int fd = -1;
    if (d.kind == Kind::kInPlace) {
#ifdef _WIN32
        std::wstring wide;
        if (!widen(d.name.c_str(), wide)) refuse(EINVAL);
        fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
#else
        fd = open(d.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
#endif
    } else {
        at_failure(remove_temporary);
        catch_signals();
        [[maybe_unused]] const SignalsHeld held;
        // A name of the same length whatever FILE's: any name FILE's folder takes works.
        g_temporary = folder_of(d.target) + ".edgefilter-XXXXXX";
        fd = make_temporary(g_temporary);
    }
    if (fd < 0 || !move_to_standard_output(fd)) refuse(errno);
}

void finish_destination() {
    if (g_temporary_exists == 0) return;
    [[maybe_unused]] const SignalsHeld held;
    if (!replace(g_temporary.c_str(), g_destination.target.c_str())) {
        report("cannot rename the finished image to %s: %s", g_destination.where.c_str(),
               std::strerror(errno));
    }
    g_temporary_exists = 0;
}

}  // namespace vorlim

// Opening and closing streams, the per-stream state, and the allocation of
// buffers and rows.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "internal.h"
#include "testing.h"

namespace vorlim {

namespace {
// Buffers and rows start on a cache line, so that vector loops over them
// cross fewer lines.
constexpr std::align_val_t kLine{64};

// A program has a handful of streams at most, so a list is enough.
std::vector<std::unique_ptr<Stream>>& streams() {
    static std::vector<std::unique_ptr<Stream>> list;
    return list;
}

std::string default_where(std::FILE* file) {
    if (file == stdin) return "standard input";
    if (file == stdout) return "standard output";
    return "the input";
}

// True when some stream holds output that has not reached its descriptor.
bool output_pending() {
    for (auto& s : streams()) {
        if (s->out_len > 0 || s->handed) return true;
    }
    return false;
}

// Hands every stream's pending output to its descriptor; a failed write
// ends the program.
void deliver_output() {
    for (auto& s : streams()) {
        flush_output(*s);
        if (!s->handed) continue;
        s->handed = false;
        if (std::fflush(s->file) != 0) {
            pm_error("error writing %s: %s", s->where.c_str(), std::strerror(errno));
        }
    }
}

// True when a read of fd would wait for its writer, asked of poll without
// waiting. Windows has no such poll for pipes: there every read may wait.
bool may_wait(int fd) {
#ifdef _WIN32
    (void)fd;
    return true;
#else
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) != 1;
#endif
}

// One read of up to room bytes: what has arrived, 0 at the end, -1 with
// errno on failure.
long read_once(int fd, unsigned char* to, std::size_t room) {
#ifdef _WIN32
    return _read(fd, to, static_cast<unsigned>(std::min<std::size_t>(room, 1u << 30)));
#else
    return static_cast<long>(read(fd, to, room));
#endif
}
}  // namespace

Stream& stream_of(std::FILE* file) {
    for (auto& s : streams()) {
        if (s->file == file) return *s;
    }
    auto s = std::make_unique<Stream>();
    s->file = file;
    s->where = default_where(file);
    streams().push_back(std::move(s));
    return *streams().back();
}

void flush_all_quietly() {
    for (auto& s : streams()) {
        // Best effort on the way out: the failure is already being reported.
        if (s->out_len > 0) {
            (void)std::fwrite(s->out.get(), 1, s->out_len, s->file);
            s->out_len = 0;
        }
        (void)std::fflush(s->file);
    }
}

void flush_output(Stream& s) {
    if (s.out_len == 0) return;
    std::size_t written = std::fwrite(s.out.get(), 1, s.out_len, s.file);
    if (written != s.out_len) {
        s.out_len = 0;  // nothing more to deliver on the way out
        pm_error("error writing %s: %s", s.where.c_str(), std::strerror(errno));
    }
    s.out_len = 0;
    s.handed = true;  // stdio may hold some of it until the next flush
}

void start_reading(Stream& s) {
    s.in.reset(allocate(kBufferSize, "an input buffer"));
    // A stream with no descriptor (in memory) is left to stdio; one whose
    // kind is unknown is read as a pipe, and a read reports what is wrong.
    const int fd = fileno(s.file);
    struct stat info {};
    const bool known = fd >= 0 && fstat(fd, &info) == 0;
    s.arrives = fd >= 0 && !(known && S_ISREG(info.st_mode));
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB by default, so a fast reader waits on the writer
    // after every 64 KiB; a larger pipe lets both run. Asking is all:
    // failure (over the system's limit) changes nothing.
    if (known && S_ISFIFO(info.st_mode)) (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
}

std::size_t read_input(Stream& s, unsigned char* to, std::size_t room) {
    if (!s.arrives) {
        // A regular file never makes the reader wait: large reads, until
        // the buffer is full or the file ends.
        const std::size_t got = std::fread(to, 1, room, s.file);
        if (got == 0 && std::ferror(s.file)) {
            pm_error("error reading %s: %s", s.where.c_str(), std::strerror(errno));
        }
        return got;
    }
    // A pipe, a terminal or a socket holds back bytes for as long as its
    // writer likes. One read takes what has arrived; and if it would wait,
    // the output so far goes out first, so that whoever feeds the input
    // has its answer before it must send more.
    const int fd = fileno(s.file);
    for (;;) {
        if (output_pending() && may_wait(fd)) deliver_output();
        const long got = read_once(fd, to, room);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
#ifndef _WIN32
        // Made non-blocking by another program that shares it: wait here.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLIN, 0};
            (void)poll(&ready, 1, -1);
            continue;
        }
#endif
        pm_error("error reading %s: %s", s.where.c_str(), std::strerror(errno));
    }
}

unsigned char* allocate(std::size_t bytes, const char* what) {
    // The aligned new of C++17 exists wherever the compiler does (MinGW has
    // no aligned_alloc). With the handler set aside, the nothrow form
    // returns null rather than calling it, so the message can say what was
    // wanted. Large blocks stay untouched until they are filled, so a
    // header that overstates the width costs address space, not memory.
    const std::new_handler handler = std::set_new_handler(nullptr);
    void* block = ::operator new(bytes, kLine, std::nothrow);
    std::set_new_handler(handler);
    if (block == nullptr) {
        // %llu, not %zu: MinGW's format check knows only the former.
        pm_error("out of memory: cannot allocate %s (%llu bytes)", what,
                 static_cast<unsigned long long>(bytes));
    }
    return static_cast<unsigned char*>(block);
}

void release(unsigned char* block) { ::operator delete(block, kLine); }

void forget_stream(std::FILE* file) {
    auto& list = streams();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->file == file) {
            list.erase(it);
            return;
        }
    }
}

void hooks::forget_stream(std::FILE* file) { vorlim::forget_stream(file); }

}  // namespace vorlim

std::FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0) return stdin;
    std::string where = vorlim::quoted(name, std::strlen(name), 4096);
    std::FILE* file = vorlim::open_file(name, "rb");
    if (file == nullptr) {
        // Windows refuses a directory with "Permission denied": say what it is.
        const int error = vorlim::is_directory(name) ? EISDIR : errno;
        pm_error("cannot open %s: %s", where.c_str(), std::strerror(error));
    }
    // POSIX fopen succeeds on a directory; say so now, not at the first read.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        pm_error("cannot open %s: %s", where.c_str(), std::strerror(EISDIR));
    }
    vorlim::stream_of(file).where = where;
    return file;
}

void pm_close(std::FILE* file) {
    vorlim::Stream& s = vorlim::stream_of(file);
    vorlim::flush_output(s);
    const std::string where = s.where;
    const bool writing = s.writing;
    vorlim::forget_stream(file);
    // An input that closes badly has lost nothing; an output has.
    errno = 0;
    bool failed = std::fflush(file) != 0 || std::ferror(file);
    int error = errno;
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed && writing) {
        pm_error("error writing %s: %s", where.c_str(),
                 error != 0 ? std::strerror(error) : "write failed");
    }
}

void* pm_allocrow(int cols, int size) {
    if (cols <= 0 || size <= 0) {
        pm_error("internal error: row of %d elements of %d bytes", cols, size);
    }
    const auto count = static_cast<std::size_t>(cols);
    const auto bytes_each = static_cast<std::size_t>(size);
    if (count > SIZE_MAX / bytes_each) {
        pm_error("out of memory: a row of %d samples is too large", cols);
    }
    char what[48];
    (void)std::snprintf(what, sizeof what, "a row of %d samples", cols);  // always fits
    unsigned char* row = vorlim::allocate(count * bytes_each, what);
    // Rows are held until the process ends. Remembering them (in a list
    // that is never destroyed) keeps them reachable, so that a leak checker
    // at exit reports only real leaks.
    static auto* held = new std::vector<void*>;
    held->push_back(row);
    return row;
}

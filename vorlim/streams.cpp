// Opening and closing streams, the per-stream state, and the allocation of
// buffers and rows.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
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
            vorlim::report("error writing %s: %s", s->where.c_str(), std::strerror(errno));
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
        vorlim::report("error writing %s: %s", s.where.c_str(), std::strerror(errno));
    }
    s.out_len = 0;
    s.handed = true;  // stdio may hold some of it until the next flush
}

#ifndef _WIN32
namespace {

// A regular file is read through a window mapped over it rather than
// copied into the buffer: the bytes are read where the page cache holds
// them. The window is bounded, so memory stays flat however large the file
// is; it is moved on as the reading passes its end.
constexpr std::size_t kWindowSize = std::size_t{1} << 20;
static_assert(kWindowSize >= 2 * kBufferSize, "a window holds what a refill keeps");

// The stream whose window is mapped (one at a time: a program reads one image).
Stream* g_mapped = nullptr;

// True for a SIGBUS that was sent (kill, raise), not raised by a fault.
bool was_sent(const siginfo_t* info) {
#ifdef SI_TKILL
    if (info->si_code == SI_TKILL) return true;
#endif
    return info->si_code == SI_USER || info->si_code == SI_QUEUE;
}

// A file that shrinks while it is mapped faults on the pages past its new
// end (SIGBUS). That is the truncated file it now is, reported as one,
// with the rows written so far delivered. The fault is synchronous, in the
// library's own loops over the window, so the report may use stdio there.
// A SIGBUS that was sent is no fault: it ends the program, as it would
// without the handler.
void on_bus_error(int signal, siginfo_t* info, void*) {
    Stream* s = g_mapped;
    const auto* at = static_cast<const unsigned char*>(info->si_addr);
    const bool sent = was_sent(info);
    if (!sent && s != nullptr && at >= s->window && at < s->window + s->window_len) {
        if (s->rows == 0) {  // still in the header
            vorlim::report("premature end of file in %s: it shrank while being read",
                     s->where.c_str());
        }
        vorlim::report("premature end of file in %s at row %d of %d (it shrank while being read)",
                 s->where.c_str(), s->next_row + 1, s->rows);
    }
    // Not ours: the default action, as without the handler. A fault recurs
    // when the instruction is retried; a sent signal is sent again, and
    // arrives as the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    (void)sigaction(signal, &fallback, nullptr);
    if (sent) (void)raise(signal);
}

// Maps the window of s's file that starts with the page holding byte
// offset (< size, the file's size) and hands out its bytes from offset on;
// false if the system refuses.
bool map_from(Stream& s, std::uint64_t offset, std::uint64_t size) {
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t first = offset / page * page;
    const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size - first));
#ifdef MAP_POPULATE
    const int populate = MAP_POPULATE;  // Linux: the pages at once, not a fault each
#else
    const int populate = 0;
#endif
    void* at = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | populate, fileno(s.file),
                    static_cast<off_t>(first));
    if (at == MAP_FAILED) return false;
    s.window = static_cast<unsigned char*>(at);
    s.window_len = len;
    s.data_offset = offset;
    s.in_data = s.window + (offset - first);
    s.in_pos = 0;
    s.in_end = static_cast<std::size_t>(first + len - offset);
    g_mapped = &s;
    return true;
}

// Starts reading s through windows if it is a regular file that can be
// mapped; true if it is.
bool start_mapping(Stream& s, const struct stat& info) {
    const off_t start = lseek(fileno(s.file), 0, SEEK_CUR);
    if (start < 0 || g_mapped != nullptr || info.st_size <= start) return false;
    static const bool handler_set = [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    if (!handler_set) return false;
    return map_from(s, static_cast<std::uint64_t>(start),
                    static_cast<std::uint64_t>(info.st_size));
}

}  // namespace

std::size_t map_more(Stream& s) {
    const std::size_t kept = s.in_end - s.in_pos;
    const std::uint64_t first_unread = s.data_offset + s.in_pos;
    // The file's size now: it may have grown since the last window.
    struct stat info {};
    if (fstat(fileno(s.file), &info) != 0) {
        vorlim::report("error reading %s: %s", s.where.c_str(), std::strerror(errno));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size <= s.data_offset + s.in_end) return 0;
    unmap(s);
    if (!map_from(s, first_unread, size)) {
        vorlim::report("error reading %s: %s", s.where.c_str(), std::strerror(errno));
    }
    return s.in_end - kept;
}

void unmap(Stream& s) {
    if (s.window == nullptr) return;
    (void)munmap(s.window, s.window_len);
    s.window = nullptr;
    s.window_len = 0;
    if (g_mapped == &s) g_mapped = nullptr;
}
#else
std::size_t map_more(Stream&) { return 0; }
void unmap(Stream&) {}
#endif

void start_reading(Stream& s) {
    // A stream with no descriptor (in memory) is left to stdio; one whose
    // kind is unknown is read as a pipe, and a read reports what is wrong.
    const int fd = fileno(s.file);
    struct stat info {};
    const bool known = fd >= 0 && fstat(fd, &info) == 0;
    s.arrives = fd >= 0 && !(known && S_ISREG(info.st_mode));
#ifndef _WIN32
    if (known && S_ISREG(info.st_mode) && start_mapping(s, info)) return;
#endif
    s.in.reset(allocate(kBufferSize, "an input buffer"));
    s.in_data = s.in.get();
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
            vorlim::report("error reading %s: %s", s.where.c_str(), std::strerror(errno));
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
        vorlim::report("error reading %s: %s", s.where.c_str(), std::strerror(errno));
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
        vorlim::report("out of memory: cannot allocate %s (%llu bytes)", what,
                 static_cast<unsigned long long>(bytes));
    }
    return static_cast<unsigned char*>(block);
}

void release(unsigned char* block) { ::operator delete(block, kLine); }

void forget_stream(std::FILE* file) {
    auto& list = streams();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->file == file) {
            unmap(**it);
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
        vorlim::report("cannot open %s: %s", where.c_str(), std::strerror(error));
    }
    // POSIX fopen succeeds on a directory; say so now, not at the first read.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        vorlim::report("cannot open %s: %s", where.c_str(), std::strerror(EISDIR));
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
        vorlim::report("error writing %s: %s", where.c_str(),
                 error != 0 ? std::strerror(error) : "write failed");
    }
}

void* pm_allocrow(int cols, int size) {
    if (cols <= 0 || size <= 0) {
        vorlim::report("internal error: row of %d elements of %d bytes", cols, size);
    }
    const auto count = static_cast<std::size_t>(cols);
    const auto bytes_each = static_cast<std::size_t>(size);
    if (count > SIZE_MAX / bytes_each) {
        vorlim::report("out of memory: a row of %d samples is too large", cols);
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

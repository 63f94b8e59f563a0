// Opening and closing streams, the per-stream state, reading and delivery,
// and the allocation of buffers and rows.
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
#include "reader.h"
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
        if (s->output.len > 0) return true;
    }
    return false;
}

// Hands every stream's pending output to its descriptor; a failed write
// ends the program.
void deliver_output() {
    for (auto& s : streams()) flush_output(*s);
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

// Moves fd's offset (whence as lseek's), 64 bits wide everywhere; returns
// the new offset, or -1.
long long seek(int fd, long long offset, int whence) {
#ifdef _WIN32
    return _lseeki64(fd, offset, whence);
#else
    return static_cast<long long>(lseek(fd, static_cast<off_t>(offset), whence));
#endif
}

// Writes all len bytes to fd: partial writes are continued, an interrupted
// one retried, and a descriptor made non-blocking by another program that
// shares it is waited on. False, with errno, on failure.
bool write_all(int fd, const unsigned char* from, std::size_t len) {
    while (len > 0) {
#ifdef _WIN32
        const long n = _write(fd, from, static_cast<unsigned>(std::min<std::size_t>(len, 1u << 30)));
#else
        const long n = static_cast<long>(write(fd, from, len));
#endif
        if (n > 0) {
            from += n;
            len -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
#ifndef _WIN32
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            (void)poll(&ready, 1, -1);
            continue;
        }
#endif
        if (n == 0) errno = EIO;  // nothing written and no reason: never loop
        return false;
    }
    return true;
}

// Hands s's buffered output on: to its descriptor, or to stdio for a
// stream in memory. False, with errno, on failure.
bool deliver(Stream& s) {
    Output& out = s.output;
    const std::size_t len = out.len;
    out.len = 0;
    out.marks.clear();
    if (out.fd < 0) return std::fwrite(out.buffer.get(), 1, len, s.file) == len;
    return write_all(out.fd, out.buffer.get(), len);
}

// The offset in s's file just past the last byte its image needs: the
// whitespace byte that ends a plain sample is consumed but not needed, as
// the end of the file ends a sample too.
std::uint64_t needed_end(const Stream& s) {
    const Input& in = s.input;
    std::uint64_t end = in.offset + in.pos;
    const bool after_plain_row = in.header_read && in.row_bytes == 0 && in.next_row > 0;
    if (after_plain_row && in.pos > 0 && is_space(in.buffer[in.pos - 1])) --end;
    return end;
}

// The row (from 1) that a file of size bytes ends in, 0 if unknown.
int row_of_end(const Input& in, std::uint64_t size) {
    if (size < in.raster_start) return 1;
    if (in.row_bytes > 0) {
        return static_cast<int>((size - in.raster_start) / in.row_bytes) + 1;
    }
    if (size < in.checked_end) return 0;
    const int recorded = static_cast<int>(in.row_ends.size());
    int row = in.next_row - recorded + 1;
    for (std::uint64_t row_end : in.row_ends) {
        if (row_end > size) break;
        ++row;
    }
    return row;
}

// Takes back, from every stream's undelivered output, the rows written
// once row (from 1; 0 for any) had been read.
void take_back_rows_after(int row) {
    for (auto& s : streams()) {
        Output& out = s->output;
        for (const Output::Mark& mark : out.marks) {
            if (mark.rows_read >= row) {
                out.len = mark.at;
                break;
            }
        }
        if (row == 0) out.len = 0;
    }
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

Stream* watched_input() {
    for (auto& s : streams()) {
        if (s->input.seekable) return s.get();
    }
    return nullptr;
}

void flush_all_quietly() {
    for (auto& s : streams()) {
        // Best effort on the way out: the failure is already being reported.
        if (s->output.len > 0) (void)deliver(*s);
        (void)std::fflush(s->file);
    }
}

void flush_output(Stream& s) {
    if (s.output.len == 0) return;
    // What goes out was computed from bytes the files being read still hold.
    for (auto& other : streams()) check_size(*other);
    if (!deliver(s)) vorlim::report("error writing %s: %s", s.where.c_str(), std::strerror(errno));
}

void check_size(Stream& s) {
    Input& in = s.input;
    if (!in.seekable) return;
    struct stat info {};
    if (fstat(in.fd, &info) != 0) {
        vorlim::report("error reading %s: %s", s.where.c_str(), std::strerror(errno));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t needed = needed_end(s);
    if (size >= needed) {
        in.checked_end = needed;
        in.row_ends.clear();
        return;
    }
    // The file was cut behind the bytes read: the run ends as a run on
    // the file as it is now would, at its real end.
    const int row = row_of_end(in, size);
    take_back_rows_after(row);
    if (row == 0) {
        vorlim::report("premature end of file in %s: it shrank while being read", s.where.c_str());
    }
    vorlim::report("premature end of file in %s at row %d of %d", s.where.c_str(), row, in.rows);
}

void start_reading(Stream& s) {
    // A stream with no descriptor (in memory) is left to stdio; one whose
    // kind is unknown is read as a pipe, and a read reports what is wrong.
    Input& in = s.input;
    in.fd = fileno(s.file);
    struct stat info {};
    const bool known = in.fd >= 0 && fstat(in.fd, &info) == 0;
    in.seekable = known && S_ISREG(info.st_mode);
    in.arrives = in.fd >= 0 && !in.seekable;
    if (in.seekable) {
        const long long start = seek(in.fd, 0, SEEK_CUR);
        in.offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    }
    in.buffer.reset(allocate(kBufferSize, "an input buffer"));
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB by default, so a fast reader waits on the writer
    // after every 64 KiB; a larger pipe lets both run. Asking is all:
    // failure (over the system's limit) changes nothing.
    if (known && S_ISFIFO(info.st_mode)) (void)fcntl(in.fd, F_SETPIPE_SZ, 1 << 20);
#endif
}

void leave_position(Stream& s) {
    const Input& in = s.input;
    if (!in.seekable) return;
    const std::uint64_t after = in.offset + in.pos;
    (void)seek(in.fd, static_cast<long long>(after), SEEK_SET);
}

void start_raster(Stream& s, std::size_t row_bytes) {
    Input& in = s.input;
    in.header_read = true;
    in.raster_start = in.offset + in.pos;
    in.checked_end = in.raster_start;
    in.row_bytes = row_bytes;
    if (in.arrives && row_bytes > 0) {
        const std::uint64_t raster = static_cast<std::uint64_t>(in.rows) * row_bytes;
        in.raster_left = raster - std::min<std::uint64_t>(raster, in.end - in.pos);
    }
}

void row_read(Stream& s) {
    Input& in = s.input;
    ++in.next_row;
    if (!in.seekable || in.row_bytes > 0) return;
    in.row_ends.push_back(needed_end(s));
    // Bounded: a check that finds the file whole forgets them.
    if (in.row_ends.size() >= kMaxMarks) check_size(s);
}

std::size_t read_input(Stream& s, unsigned char* to, std::size_t room) {
    Input& in = s.input;
    if (in.fd < 0) {
        const std::size_t got = std::fread(to, 1, room, s.file);
        if (got == 0 && std::ferror(s.file)) {
            vorlim::report("error reading %s: %s", s.where.c_str(), std::strerror(errno));
        }
        return got;
    }
    if (in.arrives) {
        // Nothing after the image is taken from an input that cannot seek
        // back: the header a byte at a time, a raw raster to its end.
        room = in.header_read ? static_cast<std::size_t>(std::min<std::uint64_t>(room, in.raster_left))
                              : 1;
        if (room == 0) return 0;
    }
    // A regular file never makes the reader wait: large reads. A pipe, a
    // terminal or a socket holds back bytes for as long as its writer
    // likes. One read takes what has arrived; and if it would wait, the
    // output so far goes out first, so that whoever feeds the input has
    // its answer before it must send more.
    for (;;) {
        if (in.arrives && output_pending() && may_wait(in.fd)) deliver_output();
        const long got = read_once(in.fd, to, room);
        if (got >= 0) {
            if (in.header_read && in.raster_left != UINT64_MAX) {
                in.raster_left -= static_cast<std::uint64_t>(got);
            }
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) continue;
#ifndef _WIN32
        // Made non-blocking by another program that shares it: wait here.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{in.fd, POLLIN, 0};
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
    vorlim::Stream& s = vorlim::stream_of(file);
    s.where = where;
    s.name = name;
    return file;
}

void pm_close(std::FILE* file) {
    vorlim::Stream& s = vorlim::stream_of(file);
    vorlim::flush_output(s);
    vorlim::check_size(s);
    vorlim::leave_position(s);
    const std::string where = s.where;
    const bool writing = s.output.writing;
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

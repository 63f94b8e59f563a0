// Reading a stream: its buffer and refill, the reads from its descriptor,
// and where it leaves the file.
#include "input.h"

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
#include <cstring>

namespace vorlim {
namespace {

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

// Gives in its buffer and learns what kind of file it reads. A stream
// with no descriptor (in memory) is left to stdio; one whose kind is
// unknown is read as a pipe, and a read reports what is wrong.
void start_reading(Input& in) {
    in.fd = fileno(in.file);
    struct stat info {};
    const bool known = in.fd >= 0 && fstat(in.fd, &info) == 0;
    in.seekable = known && S_ISREG(info.st_mode);
    in.arrives = in.fd >= 0 && !in.seekable;
    if (in.seekable) {
        const long long start = seek(in.fd, 0, SEEK_CUR);
        in.offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
        in.known_size = static_cast<std::uint64_t>(info.st_size);
        in.size_known = info.st_size > 0 && in.known_size >= in.offset;
    }
    in.buffer.reset(allocate(kBufferSize, "an input buffer"));
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB by default, so a fast reader waits on the writer
    // after every 64 KiB; a larger pipe lets both run. Asking is all:
    // failure (over the system's limit) changes nothing.
    if (known && S_ISFIFO(info.st_mode)) (void)fcntl(in.fd, F_SETPIPE_SZ, 1 << 20);
#endif
}

[[noreturn]] void read_error(const Input& in) {
    vorlim::report("error reading %s: %s", in.where->c_str(), std::strerror(errno));
}

// After a read from a file whose size is known: a read past that size
// means the file grew, or that its size is wrong (it reports less than it
// holds), and then its size is unknown for the rest of the run.
void check_size_after_read(Input& in) {
    const std::uint64_t read_to = in.offset + in.end;
    if (read_to <= in.known_size) return;
    struct stat info {};
    if (fstat(in.fd, &info) != 0) read_error(in);
    in.known_size = static_cast<std::uint64_t>(info.st_size);
    if (in.known_size < read_to) in.size_known = false;
}

// Reads into to, room bytes at most (room > 0), as Reader says; returns 0
// at the end of the input.
std::size_t read_input(Input& in, unsigned char* to, std::size_t room) {
    if (in.fd < 0) {
        const std::size_t got = std::fread(to, 1, room, in.file);
        if (got == 0 && std::ferror(in.file)) read_error(in);
        return got;
    }
    if (in.arrives) {
        // Nothing after the image is taken from an input that cannot seek
        // back: the header a byte at a time, a raw raster to its end.
        room = in.header_read
                   ? static_cast<std::size_t>(std::min<std::uint64_t>(room, in.raster_left))
                   : 1;
        if (room == 0) return 0;
    }
    // A regular file never makes the reader wait: large reads. A pipe, a
    // terminal or a socket holds back bytes for as long as its writer
    // likes. One read takes what has arrived; and if it would wait, the
    // output so far goes out first, so that whoever feeds the input has
    // its answer before it must send more.
    for (;;) {
        if (in.arrives && in.before_read != nullptr) in.before_read(in.fd);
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
        read_error(in);
    }
}

// The offset in the file just past the last byte its image needs: the
// whitespace byte that ends a plain sample is consumed but not needed, as
// the end of the file ends a sample too.
std::uint64_t needed_end(const Input& in) {
    std::uint64_t end = in.offset + in.pos;
    const bool after_plain_row = in.header_read && in.row_bytes == 0 && in.next_row > 0;
    if (after_plain_row && in.pos > 0 && is_space(in.buffer[in.pos - 1])) --end;
    return end;
}

}  // namespace

Reader::Reader(Input& in) : in_(in) {
    if (!in_.started()) start_reading(in_);
}

std::size_t Reader::refill() {
    unsigned char* buf = in_.buffer.get();
    const std::size_t kept = available();
    std::memmove(buf, buf + in_.pos, kept);
    in_.offset += in_.pos;
    in_.pos = 0;
    in_.end = kept;
    const std::size_t got = read_input(in_, buf + kept, kBufferSize - kept);
    in_.end += got;
    if (in_.size_known) check_size_after_read(in_);
    return got;
}

void start_raster(Input& in, std::size_t row_bytes) {
    in.header_read = true;
    in.raster_start = in.offset + in.pos;
    in.checked_end = in.raster_start;
    in.row_bytes = row_bytes;
    if (in.arrives && row_bytes > 0) {
        const std::uint64_t raster = static_cast<std::uint64_t>(in.rows) * row_bytes;
        in.raster_left = raster - std::min<std::uint64_t>(raster, in.end - in.pos);
    }
}

bool row_read(Input& in) {
    ++in.next_row;
    if (!in.size_known || in.row_bytes > 0) return false;
    in.row_ends.push_back(needed_end(in));
    return in.row_ends.size() >= kMaxMarks;
}

int row_cut_at(Input& in) {
    if (!in.size_known) return -1;
    struct stat info {};
    if (fstat(in.fd, &info) != 0) read_error(in);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    in.known_size = size;
    const std::uint64_t needed = needed_end(in);
    if (size >= needed) {
        in.checked_end = needed;
        in.row_ends.clear();
        return -1;
    }
    if (size < in.raster_start) return 1;
    if (in.row_bytes > 0) return static_cast<int>((size - in.raster_start) / in.row_bytes) + 1;
    if (size < in.checked_end) return 0;
    int row = in.next_row - static_cast<int>(in.row_ends.size()) + 1;
    for (std::uint64_t row_end : in.row_ends) {
        if (row_end > size) break;
        ++row;
    }
    return row;
}

void leave_position(const Input& in) {
    if (!in.seekable) return;
    const std::uint64_t after = in.offset + in.pos;
    (void)seek(in.fd, static_cast<long long>(after), SEEK_SET);
}

void warn_of_bytes_read_past(const Input& in) {
    if (in.seekable || in.fd < 0 || !in.started() || in.pos == in.end) return;
    const unsigned char* past = in.buffer.get() + in.pos;
    const unsigned char* const end = in.buffer.get() + in.end;
    // The whitespace byte that ends the last sample, if still unread.
    if (in.pos > 0 && is_digit(past[-1]) && is_space(*past)) ++past;
    if (std::all_of(past, end, [](unsigned char c) { return is_space(c); })) return;
    vorlim::warn("%llu bytes after the image in %s were read with it and are lost to the next "
                 "reader",
                 static_cast<unsigned long long>(end - past), in.where->c_str());
}

bool would_wait(int fd) {
#ifdef _WIN32
    (void)fd;
    return true;
#else
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) != 1;
#endif
}

void premature_end(const Input& in, int column, int cols, bool plain) {
    if (plain) {
        vorlim::report("premature end of file in %s at row %d of %d, sample %d of %d",
                       in.where->c_str(), in.next_row + 1, in.rows, column + 1, cols);
    }
    premature_end_at_row(in, in.next_row + 1);
}

void premature_end_at_row(const Input& in, int row) {
    struct stat info {};
    if (in.row_bytes > 0 && in.size_known && fstat(in.fd, &info) == 0) {
        // A raw image's length is known from its header: say how far the
        // file falls short of it. It holds what its size says, or, where
        // the reads ended before that (a size of 4096 in /sys), what they
        // gave.
        const std::uint64_t has =
            std::min(static_cast<std::uint64_t>(info.st_size), in.offset + in.end);
        const std::uint64_t needed =
            in.raster_start + static_cast<std::uint64_t>(in.rows) * in.row_bytes;
        vorlim::report("premature end of file in %s at row %d of %d: the file has %llu "
                       "bytes, the image needs %llu",
                       in.where->c_str(), row, in.rows, static_cast<unsigned long long>(has),
                       static_cast<unsigned long long>(needed));
    }
    vorlim::report("premature end of file in %s at row %d of %d", in.where->c_str(), row,
                   in.rows);
}

}  // namespace vorlim

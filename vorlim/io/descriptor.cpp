// Descriptors read and written, and the kinds of file a source can be.
#include "descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform.h"

namespace vorlim {
namespace {

// Runs one read or write of fd until it is not interrupted; where another
// program that shares fd made it non-blocking, waits for it and tries
// again. Returns the last result, errno set by it.
template <class Transfer>
long retried(int fd, bool writing, Transfer transfer) {
    for (;;) {
        const long n = transfer();
        if (n >= 0) return n;
        if (errno != EINTR && !waited_until_ready(fd, writing)) return n;
    }
}

}  // namespace

long read_some(int fd, unsigned char* to, std::size_t room) {
    return retried(fd, false, [&] { return read_once(fd, to, room); });
}

bool write_all(int fd, const unsigned char* from, std::size_t len) {
    while (len > 0) {
        const long n = retried(fd, true, [&] { return write_once(fd, from, len); });
        if (n <= 0) {
            if (n == 0) errno = EIO;  // nothing written and no reason: never loop
            return false;
        }
        from += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

void seek_to(int fd, std::uint64_t offset) {
    (void)seek(fd, static_cast<long long>(offset), SEEK_SET);
}

DescriptorSource::DescriptorSource(int fd) : fd_(fd) {
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    seekable_ = known && S_ISREG(info.st_mode);
    arrives_ = !seekable_;
    if (seekable_) {
        const long long start = seek(fd, 0, SEEK_CUR);
        start_ = start > 0 ? static_cast<std::uint64_t>(start) : 0;
        known_size_ = static_cast<std::uint64_t>(info.st_size);
        size_known_ = info.st_size > 0 && known_size_ >= start_;
    }
    read_to_ = start_;
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB by default, so a fast reader waits on the writer
    // after every 64 KiB; a larger pipe lets both run. Asking is all:
    // failure (over the system's limit) changes nothing.
    if (known && S_ISFIFO(info.st_mode)) (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
}

long DescriptorSource::read(unsigned char* to, std::size_t room) {
    const long got = read_some(fd_, to, room);
    if (got <= 0) return got;
    read_to_ += static_cast<std::uint64_t>(got);
    // A read past the size means the file grew, or that its size is wrong
    // (it reports less than it holds): then its size is unknown for the
    // rest of the run.
    if (size_known_ && read_to_ > known_size_) {
        struct stat info {};
        if (fstat(fd_, &info) != 0) return -1;
        known_size_ = static_cast<std::uint64_t>(info.st_size);
        if (known_size_ < read_to_) size_known_ = false;
    }
    return got;
}

std::uint64_t DescriptorSource::size() {
    struct stat info {};
    if (!size_known_ || fstat(fd_, &info) != 0) return kUnknownSize;
    known_size_ = static_cast<std::uint64_t>(info.st_size);
    return known_size_;
}

bool DescriptorSource::read_at(std::uint64_t offset, unsigned char* to, std::size_t n) {
    return seekable_ && read_exactly_at(fd_, offset, to, n);
}

long StdioSource::read(unsigned char* to, std::size_t room) {
    const std::size_t got = std::fread(to, 1, room, file_);
    if (got == 0 && std::ferror(file_)) return -1;
    return static_cast<long>(got);
}

}  // namespace vorlim

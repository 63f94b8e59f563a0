// Descriptors as the codec's sources and sinks: the one loop that retries
// an interrupted read or write and waits on a descriptor made non-blocking,
// the kinds of file a source can be, and a stdio stream with no descriptor
// (in memory), read and written through stdio.
#ifndef VORLIM_DESCRIPTOR_H
#define VORLIM_DESCRIPTOR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bytes.h"

namespace vorlim {

// One read of up to room bytes from fd: what has arrived, 0 at the end, -1
// with errno on failure; retried where interrupted, waited where fd is
// non-blocking.
long read_some(int fd, unsigned char* to, std::size_t room);

// Writes all len bytes to fd, partial writes continued; false with errno.
bool write_all(int fd, const unsigned char* from, std::size_t len);

// Moves fd's offset to `offset` from the start, 64 bits wide everywhere.
void seek_to(int fd, std::uint64_t offset);

// A descriptor read as the codec's source. A regular file is read in large
// blocks and its size is believed and watched, unless it is 0 or less than
// a read gave (files in /proc and /sys, some FUSE and network mounts):
// such a file's size is unknown, and it is read as a pipe is. A pipe, a
// terminal or a socket is an exact source: bytes arrive over time and
// none past the image may be taken. One whose kind is unknown is read as a
// pipe, and a read reports what is wrong.
class DescriptorSource : public Source {
public:
    explicit DescriptorSource(int fd);

    long read(unsigned char* to, std::size_t room) override;
    bool exact() const override { return arrives_; }
    std::uint64_t start() const override { return start_; }
    std::uint64_t size() override;
    bool read_at(std::uint64_t offset, unsigned char* to, std::size_t n) override;

    int fd() const { return fd_; }
    bool seekable() const { return seekable_; }
    bool size_known() const { return size_known_; }

private:
    int fd_;
    bool arrives_ = false;
    bool seekable_ = false;
    bool size_known_ = false;
    std::uint64_t start_ = 0;
    std::uint64_t read_to_ = 0;  // the offset past the last byte read
    std::uint64_t known_size_ = 0;
};

// A stream with no descriptor (fmemopen, a C++ stream's buffer), read
// through stdio; its size unknown.
class StdioSource : public Source {
public:
    explicit StdioSource(std::FILE* file) : file_(file) {}
    long read(unsigned char* to, std::size_t room) override;

private:
    std::FILE* file_;
};

class DescriptorSink : public Sink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    bool write(const unsigned char* from, std::size_t len) override {
        return write_all(fd_, from, len);
    }

private:
    int fd_;
};

class StdioSink : public Sink {
public:
    explicit StdioSink(std::FILE* file) : file_(file) {}
    bool write(const unsigned char* from, std::size_t len) override {
        return std::fwrite(from, 1, len, file_) == len;
    }

private:
    std::FILE* file_;
};

}  // namespace vorlim

#endif

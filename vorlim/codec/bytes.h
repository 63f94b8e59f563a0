// Where the codec's bytes come from and go to: the small interfaces the
// decoder reads through and the encoder writes through, so that neither
// knows a descriptor, a stdio stream or a buffer in memory. The codec ends
// no process; a source or a sink given to it may (the shell's do, on a
// failure of the program's own: a write while delivering output before a
// read waits, a file being read that shrank).
#ifndef VORLIM_CODEC_BYTES_H
#define VORLIM_CODEC_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vorlim {

constexpr std::uint64_t kUnknownSize = UINT64_MAX;

class Source {
public:
    virtual ~Source() = default;

    // Up to room bytes (room > 0) into to: whatever has arrived, waiting
    // only for the first. Returns how many, 0 at the end of the input, or
    // -1 with errno on failure.
    virtual long read(unsigned char* to, std::size_t room) = 0;

    // True where bytes read past the image are lost to the next reader of
    // the input (a pipe, a terminal, a socket): the decoder then reads a
    // header a byte at a time and a raw raster no further than its end.
    virtual bool exact() const { return false; }

    // The offset within its file of the first byte read (0 where none).
    virtual std::uint64_t start() const { return 0; }

    // The size of the file, where it is known and believed (a regular
    // file), asked anew at each call, as a file may shrink; kUnknownSize
    // elsewhere.
    virtual std::uint64_t size() { return kUnknownSize; }

    // Copies n bytes at offset of the file to to without moving what read
    // gives next: to look far into a file being refused. False where it
    // cannot.
    virtual bool read_at(std::uint64_t offset, unsigned char* to, std::size_t n) {
        (void)offset, (void)to, (void)n;
        return false;
    }
};

class Sink {
public:
    virtual ~Sink() = default;

    // Takes all len bytes; false, with errno, on failure.
    virtual bool write(const unsigned char* from, std::size_t len) = 0;
};

// Bytes in memory, read as a regular file of that size is, or as a pipe
// that gives them all (its size unknown, nothing read past the image).
class MemorySource : public Source {
public:
    enum class Like { file, pipe };
    MemorySource(const void* bytes, std::size_t len, Like like = Like::file)
        : bytes_(static_cast<const unsigned char*>(bytes)), len_(len), like_(like) {}

    long read(unsigned char* to, std::size_t room) override {
        const std::size_t n = std::min(room, len_ - pos_);
        if (n == 0) return 0;  // bytes_ may be null for no bytes
        std::memcpy(to, bytes_ + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }
    bool exact() const override { return like_ == Like::pipe; }
    std::uint64_t size() override { return like_ == Like::file ? len_ : kUnknownSize; }
    bool read_at(std::uint64_t offset, unsigned char* to, std::size_t n) override {
        if (like_ == Like::pipe || offset > len_ || n > len_ - offset) return false;
        if (n > 0) std::memcpy(to, bytes_ + offset, n);
        return true;
    }

private:
    const unsigned char* bytes_;
    std::size_t len_;
    Like like_;
    std::size_t pos_ = 0;
};

// Bytes kept in memory, appended to a string.
class MemorySink : public Sink {
public:
    bool write(const unsigned char* from, std::size_t len) override {
        bytes.append(reinterpret_cast<const char*>(from), len);
        return true;
    }
    std::string bytes;
};

}  // namespace vorlim

#endif

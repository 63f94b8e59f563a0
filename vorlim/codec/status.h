// What a codec operation reports in place of ending the process: ok, or
// how it failed, with the whole message and where in the image it
// happened. An ok status holds nothing, so the common path costs a null
// pointer.
#ifndef VORLIM_CODEC_STATUS_H
#define VORLIM_CODEC_STATUS_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vorlim {

enum class Outcome {
    ok,
    no_image,       // the input holds no byte at all: the end of a stream of images
    malformed,      // a header or raster that breaks the format, or another format
    truncated,      // the raster or header ends before the image does
    unreadable,     // the source failed (the system's reason in the message)
    unwritable,     // the sink failed
    out_of_memory,
    misuse,         // the caller broke the interface: a bug, not bad input
};

class Status {
public:
    Status() = default;
    // message: without the program's name, one sentence, no final period
    // ("premature end of file in 'x.pgm' at row 3 of 4, sample 2 of 5");
    // row and sample from 1, 0 where it concerns none (the header).
    Status(Outcome outcome, std::string message, int row = 0, int sample = 0)
        : failed_(std::make_unique<Failed>(Failed{outcome, std::move(message), row, sample, 0})) {}
    Status(const Status& other)
        : failed_(other.failed_ ? std::make_unique<Failed>(*other.failed_) : nullptr) {}
    Status(Status&&) noexcept = default;
    Status& operator=(Status other) noexcept {
        failed_ = std::move(other.failed_);
        return *this;
    }
    ~Status() = default;

    bool ok() const { return failed_ == nullptr; }
    Outcome outcome() const { return ok() ? Outcome::ok : failed_->outcome; }
    const std::string& message() const {
        static const std::string none;
        return ok() ? none : failed_->message;
    }
    int row() const { return ok() ? 0 : failed_->row; }
    int sample() const { return ok() ? 0 : failed_->sample; }
    // The input's offset past the bytes consumed when it failed.
    std::uint64_t offset() const { return ok() ? 0 : failed_->offset; }
    void set_offset(std::uint64_t offset) {
        if (!ok()) failed_->offset = offset;
    }

private:
    struct Failed {
        Outcome outcome;
        std::string message;
        int row;
        int sample;
        std::uint64_t offset;
    };
    std::unique_ptr<Failed> failed_;
};

}  // namespace vorlim

#endif

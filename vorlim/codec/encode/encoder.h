// The encoder: a PGM header and rows of gray, as raw (P5) or plain (P2)
// bytes, through a fixed-size buffer to a Sink. It keeps its state in the
// object the caller owns and returns a Status; nothing in it ends the
// process or knows a descriptor. After a failure it is not to be used
// again: a failed delivery drops the bytes it held, and a row may be half
// written.
#ifndef VORLIM_ENCODER_H
#define VORLIM_ENCODER_H

#include <algorithm>
#include <cstddef>
#include <string>

#include "buffer.h"
#include "bytes.h"
#include "gray.h"
#include "status.h"

namespace vorlim {

class Encoder {
public:
    explicit Encoder(Sink& sink) : sink_(sink) {}

    // How write errors name the output: "standard output", "'edges.pgm'".
    void name(std::string where) { where_ = std::move(where); }
    const std::string& where() const { return where_; }

    // Writes a header: raw unless plain.
    Status write_header(int cols, int rows, gray maxval, bool plain);

    // Writes the next row of cols samples, each at most maxval (a sample
    // above it is the caller's bug, refused as an internal error); plain
    // where the header was, or where plain asks for it.
    Status write_row(const gray* row, int cols, gray maxval, bool plain);

    // Hands the buffered bytes to the sink.
    Status flush();

    bool writing() const { return writing_; }
    bool plain() const { return plain_; }

    // The bytes buffered and not yet handed to the sink, and the taking
    // back of those after the first len (rows computed from input that
    // turned out to be gone).
    std::size_t pending() const { return len_; }
    void take_back_to(std::size_t len) { len_ = std::min(len_, len); }

private:
    unsigned char* reserve(std::size_t n);
    void deliver();
    void write_raw_row(const gray* row, std::size_t cols, gray maxval);
    void write_plain_row(const gray* row, std::size_t cols, gray maxval);

    Sink& sink_;
    std::string where_ = "the output";
    Buffer buffer_;
    std::size_t len_ = 0;
    bool writing_ = false;
    bool plain_ = false;
};

}  // namespace vorlim

#endif

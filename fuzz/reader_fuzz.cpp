// Fuzz target for the decoder, from bytes in memory: the header and every
// row, the image encoded again and decoded back, then the kernel on each
// interior row and the edge image encoded and decoded back. Bytes that the
// decoder accepts must come out as images that read back the same; bytes
// it refuses must be refused with a well-formed message, not a crash. Each
// input is decoded twice, once like a pipe (size unknown, nothing read past
// the image) and once like a regular file, and both must agree.
//
// It calls the codec directly, which ends no process and reports each
// failure as a Status, so it needs nothing of the shell or the platform:
// built with libFuzzer when EDGEFILTER_FUZZ is on, and everywhere with
// replay_main.cpp, which runs the target over files and folders.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bytes.h"
#include "decoder.h"
#include "edge.h"
#include "encoder.h"
#include "status.h"

namespace {

using vorlim::MemorySource;
using vorlim::Outcome;
using vorlim::Status;

// Larger images are skipped: the target must not run out of memory by
// design. Rows wider than the decoder's 256 KiB buffer still fit.
constexpr long long kMaxSamples = 1LL << 20;

[[noreturn]] void bug(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz target: %s %s\n", what, detail.c_str());
    std::abort();
}

// How one pass ended: a digest of everything read, and the failure
// (none when the whole image was read).
struct Pass {
    std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a
    Status failure;
    bool skipped = false;

    void mix(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            digest = (digest ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ULL;
        }
    }
};

// Every failure must be a well-formed message about the input, which the
// shell prints after "edgefilter: " and ends with a newline: neither is in
// the message itself.
void check_message(const std::string& text) {
    if (text.size() < 2 || text.back() == '\n') bug("malformed message:", text);
    if (text[0] < 'a' || text[0] > 'z' || text.back() == '.') bug("message style:", text);
    // At the start: the rest may quote the input, which can hold any bytes.
    if (text.compare(0, 14, "internal error") == 0) bug("internal error:", text);
    // One line, but for the commands of a hint: each on a line of its own,
    // indented, after a line that leads in to it with a colon.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', end + 1)) {
        const std::size_t next = end + 1;
        const bool command = text.compare(next, 2, "  ") == 0;
        if (end == 0 || (command ? text[end - 1] != ':' : text.compare(next, 3, "or,") != 0)) {
            bug("message spans lines:", text);
        }
    }
}

// Only bad input ends a decoding of bytes in memory, and where a failure
// names a row and a sample, its message says the same.
void check_failure(const Status& failure, std::size_t size, const vorlim::Header& header) {
    const Outcome outcome = failure.outcome();
    if (outcome != Outcome::no_image && outcome != Outcome::malformed &&
        outcome != Outcome::truncated) {
        bug("unexpected outcome:", failure.message());
    }
    if ((outcome == Outcome::no_image) != (size == 0)) bug("no image:", failure.message());
    check_message(failure.message());
    if (failure.row() > 0) {
        const std::string at =
            " at row " + std::to_string(failure.row()) + " of " + std::to_string(header.rows);
        const std::string sample =
            failure.sample() > 0 ? ", sample " + std::to_string(failure.sample()) + " of " +
                                       std::to_string(header.cols)
                                 : "";
        if (failure.row() > header.rows || failure.sample() > header.cols ||
            failure.message().find(at + sample) == std::string::npos) {
            bug("failure's place:", failure.message());
        }
    } else if (failure.sample() != 0) {
        bug("a sample without a row:", failure.message());
    }
}

// The image as the decoder gives it.
struct Image {
    vorlim::Header header;
    std::vector<gray> samples;  // row by row

    const gray* row(int r) const {
        return samples.data() + std::size_t(r) * std::size_t(header.cols);
    }
};

void expect_ok(const Status& status, const char* what) {
    if (!status.ok()) bug(what, status.message());
}

// Decodes one whole image from source into image; the pass digests the
// header and every sample read.
Pass decode(vorlim::Source& source, std::size_t size, Image& image) {
    Pass pass;
    vorlim::Decoder decoder(source, vorlim::Naming{});
    vorlim::Header& h = image.header;
    pass.failure = decoder.read_header(h);
    if (!pass.failure.ok()) {
        check_failure(pass.failure, size, h);
        return pass;
    }
    if (h.cols < 1 || h.rows < 1 || h.maxval < 1 || h.maxval > 65535) {
        bug("header accepted out of range");
    }
    if (static_cast<long long>(h.cols) * h.rows > kMaxSamples) {
        pass.skipped = true;
        return pass;
    }
    const auto n = static_cast<std::size_t>(h.cols);
    const gray raw_top = h.maxval > 255 ? 65535 : 255;
    image.samples.resize(n * static_cast<std::size_t>(h.rows));
    for (int r = 0; r < h.rows; ++r) {
        gray* row = image.samples.data() + std::size_t(r) * n;
        pass.failure = decoder.read_row(row, h.cols, h.maxval, h.format);
        if (!pass.failure.ok()) {
            check_failure(pass.failure, size, h);
            return pass;
        }
        // The header counts once a row is in: a regular file too short
        // for a wide first row is refused while the header is read.
        if (r == 0) {
            pass.mix(static_cast<std::uint64_t>(h.cols));
            pass.mix(static_cast<std::uint64_t>(h.rows));
            pass.mix(h.maxval);
        }
        for (std::size_t c = 0; c < n; ++c) {
            if (h.format == vorlim::kRaw && row[c] > raw_top) bug("raw sample too large");
            pass.mix(row[c]);
        }
    }
    return pass;
}

// The image encoded, plain or raw, to memory.
std::string encode(const Image& image, bool plain) {
    vorlim::MemorySink sink;
    vorlim::Encoder encoder(sink);
    const vorlim::Header& h = image.header;
    expect_ok(encoder.write_header(h.cols, h.rows, h.maxval, plain), "header not written:");
    for (int r = 0; r < h.rows; ++r) {
        expect_ok(encoder.write_row(image.row(r), h.cols, h.maxval, plain), "row not written:");
    }
    expect_ok(encoder.flush(), "not flushed:");
    return sink.bytes;
}

// Encodes image, plain or raw, decodes the bytes back, like a file and
// like a pipe, and checks that the same image comes back.
void round_trip(const Image& image, bool plain) {
    const std::string bytes = encode(image, plain);
    for (const auto like : {MemorySource::Like::file, MemorySource::Like::pipe}) {
        MemorySource source(bytes.data(), bytes.size(), like);
        Image back;
        const Pass pass = decode(source, bytes.size(), back);
        if (!pass.failure.ok()) bug("output does not read back:", pass.failure.message());
        if (back.header.cols != image.header.cols || back.header.rows != image.header.rows ||
            back.header.maxval != image.header.maxval ||
            back.header.format != (plain ? vorlim::kPlain : vorlim::kRaw) ||
            back.samples != image.samples) {
            bug("output reads back differently");
        }
    }
}

// The edge image of image, as the program computes it: zero rows at the
// top and the bottom, edge_row between.
Image edges(const Image& image) {
    Image out;
    out.header = image.header;
    const auto n = static_cast<std::size_t>(image.header.cols);
    out.samples.assign(image.samples.size(), 0);
    for (int r = 1; r + 1 < image.header.rows; ++r) {
        gray* row = out.samples.data() + std::size_t(r) * n;
        edge_row(image.row(r - 1), image.row(r), image.row(r + 1), image.header.cols,
                 image.header.maxval, row);
        for (std::size_t c = 0; c < n; ++c) {
            if (row[c] > image.header.maxval / 2) bug("edge sample above maxval / 2");
        }
    }
    return out;
}

// One pass over the input: decode it; an image that reads whole is encoded
// and decoded back (where every sample is within maxval: a plain raster
// may hold larger ones, which the program filters but no writer stores),
// and, if at least 3 by 3, its edge image too, plain or raw.
Pass pass(const std::uint8_t* data, std::size_t size, MemorySource::Like like, bool plain) {
    MemorySource source(data, size, like);
    Image image;
    const Pass read = decode(source, size, image);
    if (!read.failure.ok() || read.skipped) return read;
    const gray maxval = image.header.maxval;
    if (std::all_of(image.samples.begin(), image.samples.end(),
                    [maxval](gray v) { return v <= maxval; })) {
        round_trip(image, plain);
    }
    if (image.header.cols >= 3 && image.header.rows >= 3) round_trip(edges(image), plain);
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Bytes in memory are read from a pointer: never a null one, even for
    // no bytes (a replay gives an empty file's as null).
    static const std::uint8_t kNone = 0;
    if (size == 0) data = &kNone;

    const Pass streamed = pass(data, size, MemorySource::Like::pipe, false);
    if (streamed.skipped) return 0;
    const Pass from_file = pass(data, size, MemorySource::Like::file, true);
    const Status& piped = streamed.failure;
    const Status& filed = from_file.failure;
    if (from_file.skipped || from_file.digest != streamed.digest || filed.ok() != piped.ok()) {
        bug("file and stream disagree:", piped.message() + " / " + filed.message());
    }
    // A raw raster that a file ends early in also gives the file's size and
    // the image's, which a pipe cannot know.
    std::string file_message = filed.message();
    const std::size_t sizes = file_message.rfind(": the file has ");
    if (sizes != std::string::npos && file_message.substr(0, sizes) == piped.message()) {
        file_message.resize(sizes);
    }
    if (file_message == piped.message() && filed.outcome() == piped.outcome() &&
        filed.row() == piped.row() && filed.sample() == piped.sample()) {
        return 0;
    }
    // A file too short for a wide first row is refused as it ends, while
    // the header is read, before any sample: a pipe fails in that row too,
    // at its first fault, which may be a bad sample.
    if (filed.outcome() == Outcome::truncated && filed.row() == 1 && filed.sample() == 0 &&
        piped.row() == 1) {
        return 0;
    }
    bug("file and stream disagree:", piped.message() + " / " + filed.message());
}

// Fuzz target for the header and row reader: the header and every row, then
// the kernel on each interior row and the writer. Bytes that the reader accepts must come out as an image that reads
// back the same; bytes it refuses must be refused with a message, not a
// crash. Each input is read twice, once from a memory stream (size unknown,
// like a pipe) and once from a regular file, and both must agree.
//
// Built with libFuzzer when EDGEFILTER_FUZZ is on, and always with
// replay_main.cpp, which runs the target over files and folders.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "edge.h"
#include "testing.h"
#include "vorlim.h"

const pm_program_info pm_program = {"edgefilter", "fuzz", "[pgmfile]", "", ""};

namespace {

// Larger images are skipped: the target must not run out of memory by
// design. Rows wider than the reader's 256 KiB buffer still fit.
constexpr long long kMaxSamples = 1LL << 20;

struct Failure {
    std::string text;
};

[[noreturn]] void throw_failure(const char* text) { throw Failure{text}; }

[[noreturn]] void bug(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz target: %s %s\n", what, detail.c_str());
    std::abort();
}

// How one pass ended: a digest of everything read, and the failure text
// (empty when the whole image was read).
struct Outcome {
    std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a
    std::string failure;
    bool skipped = false;

    void mix(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            digest = (digest ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ULL;
        }
    }
};

// Every failure must be a well-formed message about the input.
void check_message(const std::string& text) {
    const std::string prefix = "edgefilter: ";
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() < prefix.size() + 2 ||
        text.back() != '\n') {
        bug("malformed message:", text);
    }
    const char first = text[prefix.size()];
    if (first < 'a' || first > 'z' || text[text.size() - 2] == '.') {
        bug("message style:", text);
    }
    // At the start: the rest may quote the input, which can hold any bytes.
    if (text.compare(prefix.size(), 14, "internal error") == 0) bug("internal error:", text);
    // One line, but for the commands of a hint: each on a line of its own,
    // indented, after a line that leads in to it with a colon.
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end + 1 < text.size();
         start = end + 1, end = text.find('\n', start)) {
        const std::size_t next = end + 1;
        const bool command = text.compare(next, 2, "  ") == 0;
        if (command ? text[end - 1] != ':' : text.compare(next, 3, "or,") != 0) {
            bug("message spans lines:", text);
        }
    }
}

// The image as the reader gives it.
struct Image {
    int cols = 0;
    int rows = 0;
    gray maxval = 0;
    std::vector<gray> samples;  // row by row

    const gray* row(int r) const { return samples.data() + std::size_t(r) * std::size_t(cols); }
};

// Reads the whole image from in, as the program reads it, into image; the
// outcome digests the header and every sample read. raw: the input starts
// with the raw magic, so no sample may exceed its byte width.
Outcome read_image(std::FILE* in, bool raw, Image& image) {
    Outcome outcome;
    int format = 0;
    pgm_readpgminit(in, &image.cols, &image.rows, &image.maxval, &format);
    if (image.cols < 1 || image.rows < 1 || image.maxval < 1 || image.maxval > 65535) {
        bug("header accepted out of range");
    }
    if (static_cast<long long>(image.cols) * image.rows > kMaxSamples) {
        outcome.skipped = true;
        return outcome;
    }
    const auto n = static_cast<std::size_t>(image.cols);
    const gray raw_top = image.maxval > 255 ? 65535 : 255;
    image.samples.resize(n * static_cast<std::size_t>(image.rows));
    for (int r = 0; r < image.rows; ++r) {
        gray* row = image.samples.data() + std::size_t(r) * n;
        pgm_readpgmrow(in, row, image.cols, image.maxval, format);
        // The header counts once a row is in: a regular file too short
        // for its first row is refused while the header is read.
        if (r == 0) {
            outcome.mix(static_cast<std::uint64_t>(image.cols));
            outcome.mix(static_cast<std::uint64_t>(image.rows));
            outcome.mix(image.maxval);
        }
        for (std::size_t c = 0; c < n; ++c) {
            if (raw && row[c] > raw_top) bug("raw sample too large");
            outcome.mix(row[c]);
        }
    }
    return outcome;
}

// Writes the edge image of image to out, plain or raw, from edge_row as
// the program computes it; returns the digest of the interior rows.
std::uint64_t write_edges(const Image& image, std::FILE* out, bool plain) {
    const int force = plain ? 1 : 0;
    Outcome digest;
    std::vector<gray> row(static_cast<std::size_t>(image.cols), 0);
    pgm_writepgminit(out, image.cols, image.rows, image.maxval, force);
    pgm_writepgmrow(out, row.data(), image.cols, image.maxval, force);
    for (int r = 1; r + 1 < image.rows; ++r) {
        edge_row(image.row(r - 1), image.row(r), image.row(r + 1), image.cols, image.maxval,
                 row.data());
        for (gray v : row) {
            if (v > image.maxval / 2) bug("edge sample above maxval / 2");
            digest.mix(v);
        }
        pgm_writepgmrow(out, row.data(), image.cols, image.maxval, force);
    }
    std::fill(row.begin(), row.end(), gray{0});
    pgm_writepgmrow(out, row.data(), image.cols, image.maxval, force);
    return digest.digest;
}

// Reads the image from in and, if it is at least 3 by 3, writes its edge
// image to out. Returns the outcome of the reading, and the digest of the
// rows written in *written.
Outcome filter(std::FILE* in, std::FILE* out, bool raw, bool plain, std::uint64_t* written) {
    Outcome outcome;
    try {
        Image image;
        outcome = read_image(in, raw, image);
        if (!outcome.skipped && image.cols >= 3 && image.rows >= 3) {
            *written = write_edges(image, out, plain);
        }
    } catch (const Failure& failure) {
        check_message(failure.text);
        outcome.failure = failure.text;
    }
    return outcome;
}

// Reads back what filter wrote and returns the digest of its interior rows,
// which must equal what was written.
std::uint64_t read_back(const char* bytes, std::size_t size) {
    std::FILE* in = fmemopen(const_cast<char*>(bytes), size, "rb");
    if (in == nullptr) bug("fmemopen failed");
    Outcome digest;
    try {
        int cols = 0;
        int rows = 0;
        gray maxval = 0;
        int format = 0;
        pgm_readpgminit(in, &cols, &rows, &maxval, &format);
        const auto n = static_cast<std::size_t>(cols);
        const std::unique_ptr<gray[]> row(new gray[n]);
        for (int r = 0; r < rows; ++r) {
            pgm_readpgmrow(in, row.get(), cols, maxval, format);
            if (r == 0 || r == rows - 1) continue;
            for (std::size_t c = 0; c < n; ++c) digest.mix(row[c]);
        }
    } catch (const Failure& failure) {
        bug("output does not read back:", failure.text);
    }
    pm_close(in);
    return digest.digest;
}

// One pass over in: filter into a memory stream, close both as the program
// does, and check the output.
Outcome pass(std::FILE* in, bool raw, bool plain) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&bytes, &size);
    if (out == nullptr) bug("open_memstream failed");
    std::uint64_t written = 0;
    Outcome outcome = filter(in, out, raw, plain, &written);
    if (!outcome.failure.empty() || outcome.skipped) {
        // The failure handed back left state behind; a real run ends here.
        vorlim::hooks::forget_stream(in);
        vorlim::hooks::forget_stream(out);
        std::fclose(in);
        std::fclose(out);
    } else {
        // Closing cannot fail on these streams; if it reports, that is a bug.
        try {
            pm_close(in);
            pm_close(out);
        } catch (const Failure& failure) {
            bug("close failed:", failure.text);
        }
        if (size > 0 && read_back(bytes, size) != written) bug("output reads back differently");
    }
    std::free(bytes);
    return outcome;
}

// A regular file holding data, open for reading at its start.
std::FILE* regular_file(const std::uint8_t* data, std::size_t size) {
    int fd = memfd_create("fuzz-input", 0);
    if (fd < 0) bug("memfd_create failed");
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) bug("write failed");
        done += static_cast<std::size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) bug("lseek failed");
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) bug("fdopen failed");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vorlim::hooks::set_failure_handler(throw_failure);

    // An empty buffer is fine for fmemopen with size 0.
    static char empty = 0;
    char* bytes = size > 0 ? reinterpret_cast<char*>(const_cast<std::uint8_t*>(data)) : &empty;
    std::FILE* memory = fmemopen(bytes, size, "rb");
    if (memory == nullptr) bug("fmemopen failed");
    // Whether the input claims the raw format; the reader's format code is
    // opaque.
    const bool raw = size >= 2 && data[0] == 'P' && data[1] == '5';
    const Outcome streamed = pass(memory, raw, false);
    if (streamed.skipped) return 0;

    Outcome from_file = pass(regular_file(data, size), raw, true);
    if (from_file.skipped || from_file.digest != streamed.digest ||
        from_file.failure.empty() != streamed.failure.empty()) {
        bug("file and stream disagree:", streamed.failure + " / " + from_file.failure);
    }
    // A raw raster that a file ends early in also gives the file's size and
    // the image's, which a stream is not asked for.
    const std::size_t sizes = from_file.failure.rfind(": the file has ");
    if (sizes != std::string::npos) {
        std::string without = from_file.failure;
        without.erase(sizes, without.size() - 1 - sizes);
        if (without == streamed.failure) from_file.failure = without;
    }
    // A file too short for a wide first row is refused before any row is
    // read, without the sample number that a plain row read would give.
    if (from_file.failure != streamed.failure &&
        from_file.failure.find(" at row 1 of ") == std::string::npos) {
        bug("file and stream disagree:", streamed.failure + " / " + from_file.failure);
    }
    return 0;
}

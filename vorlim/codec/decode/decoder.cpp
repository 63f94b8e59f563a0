// The decoder's buffer and refill, its operations, and raw rows.
#include "decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"
#include "raw_rows.h"

namespace vorlim {
namespace {

// Reads into to, room bytes at most (room > 0), as Reader says; returns 0
// at the end of the input.
std::size_t read_input(Input& in, unsigned char* to, std::size_t room) {
    if (in.source->exact()) {
        // Nothing after the image is taken from an input that cannot give
        // it back: the header a byte at a time, a raw raster to its end.
        room = in.header_read
                   ? static_cast<std::size_t>(std::min<std::uint64_t>(room, in.raster_left))
                   : 1;
        if (room == 0) return 0;
    }
    const long got = in.source->read(to, room);
    if (got < 0) fail(Outcome::unreadable, "error reading %s: %s", in.where(), std::strerror(errno));
    if (in.header_read && in.raster_left != UINT64_MAX) {
        in.raster_left -= static_cast<std::uint64_t>(got);
    }
    return static_cast<std::size_t>(got);
}

// Called once the header is read: where the raster starts and, for a raw
// raster, how far an exact source may be read.
void start_raster(Input& in, const Header& header) {
    const std::size_t row_bytes =
        header.format == kRaw ? static_cast<std::size_t>(header.cols) * sample_bytes(header.maxval)
                              : 0;
    in.header_read = true;
    in.format = header.format;
    in.rows = header.rows;
    in.next_row = 0;
    in.raster_start = in.offset + in.pos;
    in.row_bytes = row_bytes;
    in.raster_left = UINT64_MAX;
    if (in.source->exact() && in.format == kRaw) {
        const std::uint64_t raster = static_cast<std::uint64_t>(in.rows) * row_bytes;
        in.raster_left = raster - std::min<std::uint64_t>(raster, in.end - in.pos);
    }
}

}  // namespace

std::size_t Reader::refill() {
    if (!in_.buffer) in_.buffer.reset(allocate(kBufferSize, "an input buffer"));
    unsigned char* buf = in_.buffer.get();
    const std::size_t kept = available();
    std::memmove(buf, buf + in_.pos, kept);
    in_.offset += in_.pos;
    in_.pos = 0;
    in_.end = kept;
    const std::size_t got = read_input(in_, buf + kept, kBufferSize - kept);
    in_.end += got;
    return got;
}

void read_raw_row(Reader& in, gray* row, int cols, bool wide) {
    const std::size_t width = wide ? 2 : 1;
    const auto total = static_cast<std::size_t>(cols);
    std::size_t done = 0;
    while (done < total) {
        if (in.available() < width && in.refill() == 0) {
            premature_end(in.input(), in.input().next_row + 1);
        }
        std::size_t n = std::min(in.available() / width, total - done);
        if (wide) {
            widen_pairs(in.data(), row + done, n);
        } else {
            widen_bytes(in.data(), row + done, n);
        }
        in.consume(n * width);
        done += n;
    }
}

void premature_end(const Input& in, int row, int sample, int samples) {
    const bool raw = in.header_read && in.format == kRaw;
    const std::uint64_t size = raw ? in.source->size() : kUnknownSize;
    std::string sizes;
    if (size != kUnknownSize) {
        // A raw image's length is known from its header: say how far the
        // file falls short of it. It holds what its size says, or, where
        // the reads ended before that (a size of 4096 in /sys), what they
        // gave.
        const std::uint64_t has = std::min(size, in.offset + in.end);
        const std::uint64_t needed =
            in.raster_start + static_cast<std::uint64_t>(in.rows) * in.row_bytes;
        sizes = ": the file has " + std::to_string(has) + " bytes, the image needs " +
                std::to_string(needed);
    }
    fail_at(Outcome::truncated, row, sample, "premature end of file in %s %s%s", in.where(),
            location(row, in.rows, sample, samples).c_str(), sizes.c_str());
}

Decoder::Decoder(Source& source, Naming naming) {
    in_.source = &source;
    in_.naming = std::move(naming);
    in_.offset = source.start();
}

Status Decoder::finished(Status status) const {
    status.set_offset(consumed());
    return status;
}

Status Decoder::read_header(Header& header) {
    return finished(guarded([&] {
        // A next image of the stream: its header is read as the first was,
        // a byte at a time from an exact source, not up to the end of the
        // last raster.
        in_.header_read = false;
        in_.raster_left = UINT64_MAX;
        Reader in(in_);
        header = vorlim::read_header(in);
        start_raster(in_, header);
        // A wide image in a regular file too short for its first row fails
        // here, before the caller allocates rows that the file cannot fill:
        // a tiny file announcing a huge width costs no memory. A narrower
        // raw image is left to the row reads, which give the same message
        // after the header; a plain image's row reads name the sample where
        // the file ends too, which this check, having read no sample, cannot.
        const std::uint64_t size = in_.source->size();
        const std::uint64_t first_row =
            header.format == kRaw ? in_.row_bytes
                                  : 2 * static_cast<std::uint64_t>(header.cols) - 1;  // "0 0 ... 0"
        if (first_row > kBufferSize && size != kUnknownSize && size >= consumed() &&
            size - consumed() < first_row) {
            premature_end(in_, 1);
        }
    }));
}

Status Decoder::read_row(gray* row, int cols, gray maxval, Format format) {
    // The common case, without a failure to catch: a raw row whole in the
    // buffer. Any other goes the whole way.
    const auto count = static_cast<std::size_t>(cols);
    const std::size_t width = sample_bytes(maxval);
    if (format == kRaw && in_.end - in_.pos >= count * width) {
        const unsigned char* from = in_.buffer.get() + in_.pos;
        if (width == 2) {
            widen_pairs(from, row, count);
        } else {
            widen_bytes(from, row, count);
        }
        in_.pos += count * width;
        ++in_.next_row;
        return {};
    }
    return finished(guarded([&] {
        Reader in(in_);
        if (format == kRaw) {
            read_raw_row(in, row, cols, sample_bytes(maxval) == 2);
        } else {
            read_plain_row(in, row, cols);
        }
        ++in_.next_row;
    }));
}

Status Decoder::ends_at_row(int row) {
    return finished(guarded([&] { premature_end(in_, row); }));
}

std::uint64_t Decoder::needed_end() const {
    std::uint64_t end = consumed();
    if (plain() && in_.next_row > 0 && in_.pos > 0 && is_space(in_.buffer[in_.pos - 1])) --end;
    return end;
}

}  // namespace vorlim

// The registry of streams, opening and closing them, their decoders' and
// encoders' sources and sinks, output delivered before a read waits, and
// the watch on a regular file being read.
#include "streams.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "destination.h"
#include "internal.h"

namespace vorlim {
namespace {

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

// The stream of a regular file being read whose size is watched, or null.
const Stream* watched_input() {
    for (const auto& s : streams()) {
        if (s->watched()) return s.get();
    }
    return nullptr;
}

// Set on the way out of a failure: output then goes out unchecked.
bool g_failing = false;

// Before a read of fd that would wait, everything written so far goes
// out, so that whoever feeds the input has its answer before it must send
// more.
void deliver_before_waiting(int fd) {
    bool pending = false;
    for (const auto& s : streams()) pending = pending || (s->encoder && s->encoder->pending() > 0);
    if (!pending || !would_wait(fd)) return;
    for (const auto& s : streams()) flush_output(*s);
}

// A descriptor read for the decoder: the shell decides, each time the
// decoder asks an input that arrives for bytes, whether pending output
// goes out first.
class DeliveringSource : public DescriptorSource {
public:
    using DescriptorSource::DescriptorSource;
    long read(unsigned char* to, std::size_t room) override {
        if (exact()) deliver_before_waiting(fd());
        return DescriptorSource::read(to, room);
    }
};

// The length of the first len bytes of s's buffer that were written before
// input row `row` (from 1; 0 for any) had been read: the rest is taken back.
std::size_t kept_before(const Stream& s, std::size_t len, int row) {
    if (row == 0) return 0;
    for (const Stream::Mark& mark : s.marks) {
        if (mark.rows_read >= row) return std::min(len, mark.at);
    }
    return len;
}

// The rows a shrunk file no longer holds are taken back from every output,
// the bytes of the delivery under way (s's, len of them, if s) included.
std::size_t take_back_rows_after(int row, const Stream* delivering, std::size_t len) {
    for (const auto& other : streams()) {
        if (other->encoder && other.get() != delivering) {
            other->encoder->take_back_to(kept_before(*other, other->encoder->pending(), row));
        }
    }
    return delivering != nullptr ? kept_before(*delivering, len, row) : 0;
}

// For a regular file: -1 while it holds every byte its image needs of
// those read; else the row (from 1) in which it now ends, or 0 if that row
// is unknown (a plain row before the last check). A check that finds the
// file whole forgets the row ends kept.
int row_cut_at(Stream& s) {
    if (!s.watched() || !s.decoder) return -1;
    const std::uint64_t size = s.descriptor->size();
    if (size == kUnknownSize) return -1;
    const Decoder& d = *s.decoder;
    const std::uint64_t needed = d.needed_end();
    if (size >= needed) {
        s.checked_end = needed;
        s.row_ends.clear();
        return -1;
    }
    if (size < d.raster_start()) return 1;
    if (d.row_bytes() > 0) return static_cast<int>((size - d.raster_start()) / d.row_bytes()) + 1;
    if (size < s.checked_end) return 0;
    int row = d.rows_read() - static_cast<int>(s.row_ends.size()) + 1;
    for (std::uint64_t row_end : s.row_ends) {
        if (row_end > size) break;
        ++row;
    }
    return row;
}

// Fails as the run on a file cut at `row` would, at its real end.
[[noreturn]] void cut_at(Stream& s, int row) {
    if (row == 0) report("premature end of file in %s: it shrank while being read", s.where.c_str());
    report(s.decoder->ends_at_row(row));
}

// An encoder's deliveries: none goes out computed from bytes a file being
// read no longer holds, and the row being written keeps its mark.
class CheckedSink : public Sink {
public:
    CheckedSink(Stream& s, std::unique_ptr<Sink> out) : s_(s), out_(std::move(out)) {}

    bool write(const unsigned char* from, std::size_t len) override {
        if (!g_failing) {
            for (const auto& input : streams()) {
                const int row = row_cut_at(*input);
                if (row < 0) continue;
                // What was written before the cut row goes out, then the failure.
                const std::size_t kept = take_back_rows_after(row, &s_, len);
                (void)out_->write(from, kept);
                cut_at(*input, row);
            }
        }
        // A row marked with nothing of it written yet (its room is being
        // made) keeps its mark, now at the start of the buffer.
        std::vector<Stream::Mark>& marks = s_.marks;
        const bool row_next = !marks.empty() && marks.back().at == len;
        const int rows_read = row_next ? marks.back().rows_read : 0;
        marks.clear();
        if (row_next) marks.push_back({rows_read, 0});
        return out_->write(from, len);
    }

private:
    Stream& s_;
    std::unique_ptr<Sink> out_;
};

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

void forget_stream(std::FILE* file) {
    auto& list = streams();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->file == file) {
            list.erase(it);
            return;
        }
    }
}

Decoder& make_decoder(Stream& s) {
    const int fd = fileno(s.file);
    if (fd >= 0) {
        auto source = std::make_unique<DeliveringSource>(fd);
        s.descriptor = source.get();
        s.source = std::move(source);
    } else {
        s.source = std::make_unique<StdioSource>(s.file);
    }
    // The hints' commands name the file only where a message shows its
    // name as it is.
    Naming naming;
    naming.where = s.where;
    if (shown_whole(s.name)) naming.name = s.name;
    naming.absolute = is_absolute(s.name);
    naming.own_name_start = own_name_start(s.name);
    naming.program = pm_program.name;
    s.decoder = std::make_unique<Decoder>(*s.source, std::move(naming));
    return *s.decoder;
}

Encoder& make_encoder(Stream& s) {
    s.out_fd = fileno(s.file);
    std::unique_ptr<Sink> out;
    if (s.out_fd >= 0) {
        out = std::make_unique<DescriptorSink>(s.out_fd);
    } else {
        out = std::make_unique<StdioSink>(s.file);
    }
    s.sink = std::make_unique<CheckedSink>(s, std::move(out));
    s.encoder = std::make_unique<Encoder>(*s.sink);
    return *s.encoder;
}

void check_size(Stream& s) {
    const int row = row_cut_at(s);
    if (row < 0) return;
    // The file was cut behind the bytes read: the run ends as a run on the
    // file as it is now would, at its real end.
    (void)take_back_rows_after(row, nullptr, 0);
    cut_at(s, row);
}

void row_read(Stream& s) {
    if (!s.watched() || !s.decoder->plain()) return;
    s.row_ends.push_back(s.decoder->needed_end());
    if (s.row_ends.size() >= kMaxMarks) check_size(s);
}

void flush_output(Stream& s) {
    if (!s.encoder) return;
    const Status status = s.encoder->flush();
    if (!status.ok()) report(status);
}

void flush_all_quietly() {
    g_failing = true;
    for (const auto& s : streams()) {
        // Best effort on the way out: the failure is already being reported.
        if (s->encoder) (void)s->encoder->flush();
        (void)std::fflush(s->file);
    }
}

void mark_row(Stream& s) {
    const Stream* input = watched_input();
    if (input == nullptr) return;
    if (s.marks.size() >= kMaxMarks) flush_output(s);  // checks, and forgets them
    s.marks.push_back({input->decoder->rows_read(), encoder_of(s).pending()});
}

void leave_position(const Stream& s) {
    if (s.descriptor == nullptr || !s.descriptor->seekable()) return;
    seek_to(s.descriptor->fd(), s.decoder->consumed());
}

void warn_of_bytes_read_past(const Stream& s) {
    if (s.descriptor == nullptr || s.descriptor->seekable()) return;
    const Decoder& d = *s.decoder;
    if (d.unread_count() == 0) return;
    const unsigned char* past = d.unread();
    const unsigned char* const end = past + d.unread_count();
    // The whitespace byte that ends the last sample, if still unread.
    if (is_digit(d.last_consumed()) && is_space(*past)) ++past;
    if (std::all_of(past, end, [](unsigned char c) { return is_space(c); })) return;
    warn("%llu bytes after the image in %s were read with it and are lost to the next reader",
         static_cast<unsigned long long>(end - past), s.where.c_str());
}

}  // namespace vorlim

std::FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0) {
        vorlim::stream_of(stdin).operand = true;
        return stdin;
    }
    std::string where = vorlim::quoted_name(name);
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
    vorlim::warn_of_bytes_read_past(s);
    const std::string where = s.where;
    const bool writing = s.encoder && s.encoder->writing();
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
    if (file == stdout && writing) vorlim::finish_destination();
}

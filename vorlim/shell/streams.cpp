// The registry of streams, opening and closing them, output delivered
// before a read waits, and the watch on a regular file being read.
#include "streams.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "destination.h"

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
        if (s->input.size_known) return s.get();
    }
    return nullptr;
}

// Before a read of fd that would wait, everything written so far goes
// out, so that whoever feeds the input has its answer before it must send
// more.
void deliver_before_waiting(int fd) {
    bool pending = false;
    for (const auto& s : streams()) pending = pending || s->output.len > 0;
    if (!pending || !would_wait(fd)) return;
    for (const auto& s : streams()) flush_output(*s);
}

}  // namespace

Stream& stream_of(std::FILE* file) {
    for (auto& s : streams()) {
        if (s->file == file) return *s;
    }
    auto s = std::make_unique<Stream>();
    s->file = file;
    s->where = default_where(file);
    s->input.file = file;
    s->input.where = &s->where;
    s->input.before_read = deliver_before_waiting;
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

void check_size(Stream& s) {
    const int row = row_cut_at(s.input);
    if (row < 0) return;
    // The file was cut behind the bytes read: the run ends as a run on the
    // file as it is now would, at its real end.
    for (const auto& other : streams()) take_back_rows_after(other->output, row);
    if (row == 0) {
        vorlim::report("premature end of file in %s: it shrank while being read", s.where.c_str());
    }
    premature_end_at_row(s.input, row);
}

void flush_output(Stream& s) {
    if (s.output.len == 0) return;
    // What goes out was computed from bytes the files being read still hold.
    for (const auto& other : streams()) check_size(*other);
    if (!deliver(s.output, s.file)) {
        vorlim::report("error writing %s: %s", s.where.c_str(), std::strerror(errno));
    }
}

void flush_all_quietly() {
    for (const auto& s : streams()) {
        // Best effort on the way out: the failure is already being reported.
        if (s->output.len > 0) (void)deliver(s->output, s->file);
        (void)std::fflush(s->file);
    }
}

void mark_row(Stream& s) {
    const Stream* input = watched_input();
    if (input == nullptr) return;
    Output& out = s.output;
    if (out.marks.size() >= kMaxMarks) flush_output(s);  // checks, and forgets them
    out.marks.push_back({input->input.next_row, out.len});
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
    vorlim::leave_position(s.input);
    vorlim::warn_of_bytes_read_past(s.input);
    const std::string where = s.where;
    const bool writing = s.output.writing;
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


// The buffered reader of every input stream.
#include "reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vorlim {
namespace {

// A pipe holds 64 KiB by default, so a fast reader waits on the writer after
// every 64 KiB; a larger pipe lets both run. Asking is all: failure (not a
// pipe, over the system's limit, not Linux) changes nothing.
void enlarge_pipe(std::FILE* file) {
#ifdef F_SETPIPE_SZ
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISFIFO(info.st_mode)) {
        (void)fcntl(fileno(file), F_SETPIPE_SZ, 1 << 20);
    }
#else
    (void)file;
#endif
}

}  // namespace

Reader::Reader(Stream& s) : s_(s) {
    if (!s_.in) {
        s_.in.reset(allocate(kBufferSize, "an input buffer"));
        enlarge_pipe(s_.file);
    }
}

std::size_t Reader::refill() {
    unsigned char* buf = s_.in.get();
    std::size_t kept = available();
    std::memmove(buf, buf + s_.in_pos, kept);
    s_.in_pos = 0;
    s_.in_end = kept;
    std::size_t got = std::fread(buf + kept, 1, kBufferSize - kept, s_.file);
    if (got == 0 && std::ferror(s_.file)) {
        pm_error("error reading %s: %s", s_.where.c_str(), std::strerror(errno));
    }
    s_.in_end += got;
    return got;
}

void premature_end(const Stream& s, int column, int cols, bool plain) {
    if (plain) {
        pm_error("premature end of file in %s at row %d of %d, sample %d of %d",
                 s.where.c_str(), s.next_row + 1, s.rows, column + 1, cols);
    }
    pm_error("premature end of file in %s at row %d of %d", s.where.c_str(),
             s.next_row + 1, s.rows);
}

}  // namespace vorlim

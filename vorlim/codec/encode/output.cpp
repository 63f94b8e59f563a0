// Writing a stream: the delivery of its buffered bytes.
#include "output.h"

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>

namespace vorlim {
namespace {

// Writes all len bytes to fd, as deliver says; false, with errno, on failure.
bool write_all(int fd, const unsigned char* from, std::size_t len) {
    while (len > 0) {
#ifdef _WIN32
        const long n =
            _write(fd, from, static_cast<unsigned>(std::min<std::size_t>(len, 1u << 30)));
#else
        const long n = static_cast<long>(write(fd, from, len));
#endif
        if (n > 0) {
            from += n;
            len -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
#ifndef _WIN32
        // Made non-blocking by another program that shares it: wait here.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            (void)poll(&ready, 1, -1);
            continue;
        }
#endif
        if (n == 0) errno = EIO;  // nothing written and no reason: never loop
        return false;
    }
    return true;
}

}  // namespace

bool deliver(Output& out, std::FILE* file) {
    const std::size_t len = out.len;
    out.len = 0;
    // A row marked with nothing of it written yet (its room is being made)
    // keeps its mark, now at the start of the buffer.
    const bool row_next = !out.marks.empty() && out.marks.back().at == len;
    const int rows_read = row_next ? out.marks.back().rows_read : 0;
    out.marks.clear();
    if (row_next) out.marks.push_back({rows_read, 0});
    if (out.fd < 0) return std::fwrite(out.buffer.get(), 1, len, file) == len;
    return write_all(out.fd, out.buffer.get(), len);
}

void take_back_rows_after(Output& out, int row) {
    if (row == 0) out.len = 0;
    for (const Output::Mark& mark : out.marks) {
        if (mark.rows_read >= row) {
            out.len = std::min(out.len, mark.at);
            break;
        }
    }
}

}  // namespace vorlim

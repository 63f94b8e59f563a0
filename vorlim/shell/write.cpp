// The writing operations: a header and rows, through the stream's encoder.
#include "destination.h"
#include "internal.h"
#include "streams.h"

void pgm_writepgminit(std::FILE* file, int cols, int rows, gray maxval,
                      int forceplain) {
    vorlim::Stream& s = vorlim::stream_of(file);
    if (file == stdout) vorlim::open_destination(s);
    // A stream that the library neither opened nor knows as standard is
    // named by its use in messages: it is written, not read.
    if (s.name.empty() && file != stdin && file != stdout) s.where = "the output";
    vorlim::Encoder& encoder = vorlim::encoder_of(s);
    encoder.name(s.where);
    const bool plain = forceplain != 0 || vorlim::plain_forced();
    // A raw raster's bytes are control characters and escape sequences to
    // a terminal, which acts on them: it gets none (as gzip and zstd do).
    if (!plain && s.out_fd >= 0 && vorlim::is_terminal(s.out_fd)) {
        vorlim::report("%s is a terminal, which a raw image would garble: redirect it "
                       "(> edges.pgm), or use --output=FILE, or --plain for text",
                       s.where.c_str());
    }
    const vorlim::Status status = encoder.write_header(cols, rows, maxval, plain);
    if (!status.ok()) vorlim::report(status);
}

void pgm_writepgmrow(std::FILE* file, const gray* row, int cols, gray maxval,
                     int forceplain) {
    vorlim::Stream& s = vorlim::stream_of(file);
    vorlim::mark_row(s);
    const vorlim::Status status =
        vorlim::encoder_of(s).write_row(row, cols, maxval, forceplain != 0);
    if (!status.ok()) vorlim::report(status);
}

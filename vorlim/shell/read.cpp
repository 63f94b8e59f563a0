// The reading operations: a header and rows, from the stream's decoder.
#include "internal.h"
#include "streams.h"

void pgm_readpgminit(std::FILE* file, int* colsP, int* rowsP, gray* maxvalP,
                     int* formatP) {
    vorlim::Stream& s = vorlim::stream_of(file);
    // Typed in, an image would not be one: whoever runs the program with no
    // operand at a terminal is told how to give one. "-" still reads it.
    if (file == stdin && !s.operand && vorlim::is_terminal(fileno(stdin))) {
        vorlim::report("standard input is a terminal: give a PGM image as a file operand "
                       "(%s photo.pgm) or redirect it (%s < photo.pgm)",
                       pm_program.name, pm_program.name);
    }
    vorlim::Decoder& decoder = vorlim::decoder_of(s);
    vorlim::Header header;
    const vorlim::Status status = decoder.read_header(header);
    if (!status.ok()) vorlim::report(status);
    vorlim::note_image(s, header.cols, header.rows);
    s.checked_end = decoder.raster_start();
    s.row_ends.clear();
    *colsP = header.cols;
    *rowsP = header.rows;
    *maxvalP = header.maxval;
    *formatP = header.format;
}

void pgm_readpgmrow(std::FILE* file, gray* row, int cols, gray maxval, int format) {
    vorlim::Stream& s = vorlim::stream_of(file);
    if (format != vorlim::kRaw && format != vorlim::kPlain) {
        vorlim::report("internal error: unknown format code %d", format);
    }
    const vorlim::Status status =
        vorlim::decoder_of(s).read_row(row, cols, maxval, static_cast<vorlim::Format>(format));
    if (!status.ok()) {
        // A file cut behind the reader ends at its real row.
        if (status.outcome() == vorlim::Outcome::truncated) vorlim::check_size(s);
        vorlim::report(status);
    }
    vorlim::row_read(s);
}

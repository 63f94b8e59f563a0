// What a codec operation reports in place of ending the process: how it
// ended, the whole message, and where in the image it happened.
#ifndef VORLIM_CODEC_STATUS_H
#define VORLIM_CODEC_STATUS_H

#include <cstdint>
#include <string>

namespace vorlim {

enum class Outcome {
    ok,
    no_image,       // the input holds no byte at all: the end of a stream of images
    malformed,      // a header or raster that breaks the format, or another format
    truncated,      // the raster or header ends before the image does
    unreadable,     // the source failed (the system's reason in the message)
    unwritable,     // the sink failed
    out_of_memory,
    misuse,         // the caller broke the interface: a bug, not bad input
};

struct Status {
    Outcome outcome = Outcome::ok;
    // The message without the program's name, one sentence, no final period:
    // "premature end of file in 'x.pgm' at row 3 of 4, sample 2 of 5".
    std::string message;
    int row = 0;     // the row it concerns, from 1; 0 for the header or none
    int sample = 0;  // the sample of that row, from 1; 0 for none
    std::uint64_t offset = 0;  // the input's offset once the bytes consumed so far

    bool ok() const { return outcome == Outcome::ok; }
};

}  // namespace vorlim

#endif

// The streams the operations have open: each FILE*'s decoder and encoder
// and what the shell keeps beside them, and what concerns the program as a
// whole: output delivered before a read waits, and the watch on a regular
// file being read, whose shrinking behind the reader lets no output out and
// no run succeed that was computed from bytes it no longer holds.
#ifndef VORLIM_STREAMS_H
#define VORLIM_STREAMS_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "decoder.h"
#include "descriptor.h"
#include "encoder.h"

namespace vorlim {

// Rows remembered while a regular file is read (Stream::row_ends,
// Stream::marks) before a check of its size lets them go.
constexpr std::size_t kMaxMarks = 4096;

// What the shell remembers about one open stream.
struct Stream {
    std::FILE* file = nullptr;
    std::string where;  // for messages: "'x.pgm'" or "standard input"
    std::string name;   // the name it was opened by; empty for a standard stream
    bool operand = false;  // given as an operand ("-" for standard input)

    // Reading, from the first header read on.
    std::unique_ptr<Source> source;
    DescriptorSource* descriptor = nullptr;  // source, where it has a descriptor
    std::unique_ptr<Decoder> decoder;
    // A plain file's row ends since its size was last found whole, from
    // checked_end on: the row where a shrink cut it is found among them.
    std::uint64_t checked_end = 0;
    std::vector<std::uint64_t> row_ends;

    // Writing, from the header written on.
    std::unique_ptr<Sink> sink;
    std::unique_ptr<Encoder> encoder;
    int out_fd = -1;  // -1 for a stream in memory (stdio)
    // While a regular file is read: where each row written since the last
    // delivery starts in the encoder's buffer, and how many input rows had
    // been read when it was written, so that a shrink can take them back.
    struct Mark {
        int rows_read;
        std::size_t at;
    };
    std::vector<Mark> marks;

    // A regular file being read whose size is believed, and watched.
    bool watched() const { return descriptor != nullptr && descriptor->size_known(); }
};

// The state of file, created on first use.
Stream& stream_of(std::FILE* file);

// Drops the state of file, without writing or closing anything.
void forget_stream(std::FILE* file);

// s's decoder and encoder, made on first use.
Decoder& make_decoder(Stream& s);
Encoder& make_encoder(Stream& s);
inline Decoder& decoder_of(Stream& s) { return s.decoder ? *s.decoder : make_decoder(s); }
inline Encoder& encoder_of(Stream& s) { return s.encoder ? *s.encoder : make_encoder(s); }

// For a regular file: fails as a premature end, at the row where the file
// now ends, if it no longer holds every byte its image needs of those read,
// after taking back the output written once that row had been read.
void check_size(Stream& s);

// After each row read: keeps a plain file's row end, and checks the size
// once kMaxMarks of them are kept.
void row_read(Stream& s);

// Delivers s's buffered output, once every regular file being read is
// found whole; a failed write ends the program.
void flush_output(Stream& s);

// Writes the buffered output of every stream to its file, without checking:
// called on the way out of a failure so that what was written stays written.
void flush_all_quietly();

// Marks where the next row written to s starts, while a regular file is
// read.
void mark_row(Stream& s);

// What pm_close does besides closing: leaves a regular file's offset just
// after the image, and warns of bytes read past an image from a pipe.
void leave_position(const Stream& s);
void warn_of_bytes_read_past(const Stream& s);

}  // namespace vorlim

#endif

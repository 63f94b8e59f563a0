// vorlim: a small reader and writer for grayscale PGM images, built for
// programs that stream an image row by row.
//
// Contract
// - Every operation either succeeds or reports the failure on standard error
//   as "<program>: <message>" and ends the process with exit status 1, or 2
//   for an input that holds no byte ("standard input is empty"), so that a
//   loop over a stream of images tells its end from a bad image. Callers
//   never test a result.
// - Input: magic "P2" (plain) or "P5" (raw), then whitespace; width, height
//   and maxval as ASCII decimal numbers separated by whitespace; then exactly
//   one whitespace byte, then the raster. Whitespace is space, TAB, LF, CR,
//   VT or FF. A '#' starts a comment that runs through the next LF or CR and
//   counts as whitespace: a comment may touch a token, and a comment right
//   after maxval ends the header at its closing LF or CR.
// - Or a grayscale PAM: "P7" on a line of its own, then lines of a keyword
//   and its value in any order (WIDTH, HEIGHT, DEPTH 1, MAXVAL, each once,
//   and TUPLTYPE GRAYSCALE or none), blank lines and lines that start with
//   '#' between them, through the line ENDHDR; lines end at LF, and the
//   raster, that of a raw PGM, starts right after the last one. Its format
//   code is a raw PGM's.
// - Limits: width and height 1 to 2147483647, maxval 1 to 65535, written as
//   plain digits (no sign; leading zeros are allowed). Parsing stops at the
//   first byte that makes a value invalid, so nothing overflows.
// - Raw raster: one byte per sample when maxval < 256, otherwise two bytes,
//   most significant first. Plain raster: decimal samples separated by
//   whitespace, each at most 4294967295. Samples above maxval are passed on
//   unchanged; nothing is indexed by a sample value.
// - Refused: any other magic or PAM (bitmaps, color, gray with alpha are
//   named, and so are PNG, JPEG, GIF, TIFF, BMP and WebP, recognised by
//   their first bytes, at most 12, read only once the magic is not a PGM's;
//   each with what to do and the ImageMagick command, and where vips reads
//   the format, the vips command, that convert it, the file's name quoted
//   for the shell, the sample size the header gives kept (read from a
//   PNG's, a TIFF's or a PPM's header); these messages span lines), a
//   malformed header (the message names the field and what was found),
//   junk in a plain raster, a raster that ends early ("premature end of
//   file ... at row R of N"; for a raw raster in a regular file, then ":
//   the file has B bytes, the image needs N"), read errors (with the
//   system's reason). A regular file too short for the first row of a wide
//   image (a row of over 256 KiB) is refused while the header is read, before
//   rows are allocated, so a tiny file announcing a huge image fails at once.
//   A regular file that shrinks while it is read is a raster that ends
//   early, at the row where the file now ends: its size is checked against
//   the bytes read before each delivery of output and when it is closed, and
//   output written once its first missing row was read is taken back, so no
//   run succeeds, and no row goes out, computed from bytes it no longer holds.
//   A regular file whose size is 0, or less than a read gave (files in /proc
//   and /sys, some FUSE and network mounts), has an unknown size: it is read
//   to its end as a pipe is, with no such check.
// - Position: an input is read no further than its image needs, where that
//   matters. pm_close leaves a regular file's offset just after the image
//   (a raw raster's last byte; a plain image's last sample and the one
//   whitespace byte after it, if any); from a pipe, a terminal or a socket
//   the header is read a byte at a time and a raw raster no further than
//   its end, so the next reader of the descriptor finds the next image. A
//   plain raster there is read ahead: pm_close warns ("<program>: warning:
//   N bytes after the image in ... were read with it and are lost to the
//   next reader") if anything but whitespace was read past the one
//   whitespace byte after its last sample. A stream with no descriptor (in
//   memory) is read through stdio.
// - Output: "P5" with the same byte-width rule, or "P2" with lines of at
//   most 70 characters when plain output is forced. Every write, flush and
//   close is checked; output is never lost silently. Output is written to
//   the descriptor, partial writes continued, and a descriptor made
//   non-blocking is waited on (poll). A pipe whose reader has gone ends the
//   program by SIGPIPE, as with other filters; with SIGPIPE ignored, the
//   failed write is reported and the status is 1.
// - Memory: per stream a fixed-size buffer; nothing grows with the height
//   of the image, and row buffers are touched only as data arrives.
//   Exhausted memory is a failure like the others ("out of memory..."),
//   wherever it happens once pgm_init has run: pgm_init installs a
//   std::new_handler that reports it.
// - Latency: input that is not a regular file (a pipe, a terminal, a
//   socket) is read as it arrives, and before a read that would wait, the
//   buffered output of every stream is handed to its descriptor. A regular
//   file is read in large blocks; output goes out in large blocks otherwise.
// - Single-threaded: the library keeps per-stream state in static storage.
#ifndef VORLIM_H
#define VORLIM_H

#include <cstdint>
#include <cstdio>

#include "gray.h"

// The printf dialect of pm_error: MinGW's C++ runtime formats as GNU does
// (%zu included) and names that dialect, which differs from the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define VORLIM_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define VORLIM_PRINTF_FORMAT printf
#endif

// Who the program is. The program defines this object; the library uses it
// for message prefixes, --help and --version.
struct pm_program_info {
    const char* name;      // "edgefilter": the prefix of every message
    const char* version;   // printed by --version
    const char* synopsis;  // operands, as passed to pm_usage
    const char* help;      // --help text after the "Usage:" line
    const char* license;   // printed by --version after the version line
};
extern const pm_program_info pm_program;

// Takes the library's own options out of the argument vector and lowers
// *argcP to match, leaving argv[0] and the operands in their order:
//   --help      prints help on standard output and exits 0
//   --version   prints the name and version on standard output and exits 0
//   --plain     forces plain (P2) output
//   --output=FILE, -o FILE
//               sends what is written to standard output to FILE ("-":
//               standard output; the last one given counts). FILE absent
//               or a regular file: a temporary .edgefilter-XXXXXX beside
//               the final target of its symbolic links is made by
//               pgm_writepgminit and renamed to FILE by pm_close(stdout)
//               once closed without error; every failure, and SIGINT,
//               SIGTERM and SIGHUP, remove it, and a size limit (SIGXFSZ)
//               is a failed write. Any other FILE (a device, FIFO, socket)
//               is opened by pgm_writepgminit and written in place. A
//               directory, a name ending in '/', a FILE the user may not
//               write and a folder that cannot take a new file are refused
//               here, before any input is opened, as "cannot write 'FILE':
//               <reason>".
//   --cpu=LEVEL caps the processor features the library's and the
//               program's vector code may use: native (the default, all
//               of them), baseline (none beyond the compiler's base
//               target), and on x86-64 x86-64-v4 or x86-64-v3; the output
//               is the same at every level. Any other level is refused as
//               "invalid argument 'x' for '--cpu'" with the valid levels.
//   --          ends the options; everything after it is an operand
// As in GNU tools (getopt_long), a long option may be abbreviated
// (--vers) and options may follow operands; "-" is an operand (standard
// input, see pm_openr). A wrong option is reported as GNU tools report it
// ("invalid option -- 'x'", "unrecognized option '--frobnicate'", "option
// '--plain' doesn't allow an argument"), then "Try '<program> --help' for
// more information.", and the program ends.
// Call it first: it also installs the handler of exhausted memory. The
// first message that shows a name takes the user's character set
// (setlocale(LC_CTYPE, ""), no other category): under UTF-8, messages show
// the names typed as typed, each byte a terminal would act on as \xHH;
// elsewhere every byte above ASCII so. Nothing else depends on the locale:
// images are bytes.
void pgm_init(int* argcP, char* argv[]);

// Opens a file for reading; "-" names standard input. Ends the program with
// the file name and the system's reason if it cannot be opened or is a
// directory.
std::FILE* pm_openr(const char* name);

// Closes a stream after delivering buffered output; a failed write or close
// ends the program. An input file found to have shrunk behind the bytes
// read ends the program as a premature end; a regular file's offset is
// left just after the image (see Position above).
void pm_close(std::FILE* file);

// Reports a wrong operand count and how to invoke the program, then the
// "Try" line, and exits 1. The synopsis says how many operands there may be
// (each word is one, a word in brackets is optional, "..." repeats it): with
// too many, the message is "extra operand 'b.ppm'", with too few "missing
// operand", otherwise "wrong operands"; the next line is
// "Usage: <program> [OPTION]... <synopsis>".
[[noreturn]] void pm_usage(const char* synopsis);

// Reports a formatted message on standard error and exits 1. Once a header
// has been read, the message is taken to be about that image and is framed
// with its name and size: "edgefilter: 'x.pgm' is 2x2: the image is too
// small" (or "standard input is 2x2: ..."). The library's own failures name
// what they are about and are never framed.
[[noreturn]] void pm_error(const char* format, ...)
    __attribute__((format(VORLIM_PRINTF_FORMAT, 1, 2)));

// Returns an uninitialised buffer of cols elements of size bytes each.
// Memory is held until the process ends.
void* pm_allocrow(int cols, int size);

// Reads the header. *formatP is opaque: pass it back to pgm_readpgmrow.
// Standard input that is a terminal, unless named by the operand "-", is
// refused first, with how to give an image (a file operand, a redirection).
// Whitespace before the magic number is refused as such.
void pgm_readpgminit(std::FILE* file, int* colsP, int* rowsP, gray* maxvalP,
                     int* formatP);

// Reads the next row of cols samples into row.
void pgm_readpgmrow(std::FILE* file, gray* row, int cols, gray maxval,
                    int format);

// Writes a header; raw (P5) unless forceplain or --plain asks for P2. A
// raw image for a terminal (a console on Windows) is refused before a byte
// is written: its bytes would be control codes there.
void pgm_writepgminit(std::FILE* file, int cols, int rows, gray maxval,
                      int forceplain);

// Writes the next row. Every sample must be at most maxval.
void pgm_writepgmrow(std::FILE* file, const gray* row, int cols, gray maxval,
                     int forceplain);

#endif

// Where standard output goes with --output=FILE (destination.cpp): FILE
// is either the whole image or untouched. A regular or new FILE is written
// as a temporary beside it, renamed over it once the image is complete and
// closed, and removed by any failure and by SIGINT, SIGTERM and SIGHUP; a
// device, FIFO, socket or terminal is written in place, as `>` would.
#ifndef VORLIM_DESTINATION_H
#define VORLIM_DESTINATION_H

#include "streams.h"

namespace vorlim {

// Takes FILE of --output; the last one given counts; "-" is standard
// output.
void set_destination(const char* name);

// Before any input is opened: refuses a directory or a name ending in
// '/', a FILE the user may not write, and a folder that cannot take a new
// file (missing, read-only, not the user's), as `>` would.
void check_destination();

// Puts the destination on descriptor 1, for s, the stream of standard
// output, and names it there: a new temporary beside FILE, or FILE itself
// when it is not a regular file. Does nothing without --output.
void open_destination(Stream& s);

// Once standard output was closed without error: the temporary becomes
// FILE. A failed rename is reported.
void finish_destination();

}  // namespace vorlim

#endif

// edgefilter: writes the Sobel edge image of a grayscale PGM image.
//
// The driver streams the image: it holds three input rows and one output row,
// and writes output row r as soon as input row r + 1 has been read. The
// library reports every failure and ends the program, so no result is tested.
#include <algorithm>
#include <cstdlib>

#include "edge.h"
#include "vorlim.h"

namespace {
constexpr const char* kSynopsis = "[pgmfile]";
}  // namespace

// The --help text follows the "Usage:" line that the library prints; keep it,
// the man page (doc/edgefilter.1) and the README in step.
const pm_program_info pm_program = {
    "edgefilter",
    EDGEFILTER_VERSION,
    kSynopsis,
    "Write the Sobel edge image of a grayscale PGM image to standard output,\n"
    "or FILE with --output. With no pgmfile, or when pgmfile is -, read\n"
    "standard input.\n"
    "\n"
    "The input is a plain (P2) or raw (P5) PGM image, or a grayscale PAM (P7,\n"
    "DEPTH 1, TUPLTYPE GRAYSCALE or none), of at least 3 by 3 samples with a\n"
    "maxval from 1 to 65535; other images are refused with a command that\n"
    "converts them. The output is a PGM image of the same width, height and\n"
    "maxval. Each interior sample is, in IEEE double precision,\n"
    "  trunc(min(sqrt(gx*gx + gy*gy) / 1.8, maxval) * 0.5)\n"
    "where gx and gy are the Sobel gradients of its 3 by 3 neighbourhood; the\n"
    "first and last rows and columns are 0. The image streams through: memory\n"
    "is a few rows, whatever its height.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE  write the image to FILE (- is standard output): FILE\n"
    "                   becomes the whole image once it is written, and any\n"
    "                   failure leaves it as it was\n"
    "      --plain      write plain (P2) output instead of raw (P5)\n"
    "      --cpu=LEVEL  use the processor's vector instructions up to LEVEL only:\n"
    "                   native (the default), baseline (none), and on x86-64\n"
    "                   x86-64-v4 or x86-64-v3; the output is the same at each\n"
    "      --help       display this help and exit\n"
    "      --version    output version information and exit\n"
    "      --           end the options: a pgmfile that starts with - may follow\n"
    "\n"
    "Exit status is 0 on success, 2 when the input is empty (no image at all, as\n"
    "at the end of a stream of images), and 1 on any other failure. Messages go\n"
    "to standard error; standard output, or FILE with --output, carries the image\n"
    "only. A raw image is not written to a terminal: redirect standard output, or\n"
    "use --output or --plain. After a failure while reading rows, the rows written\n"
    "so far remain on standard output; FILE is left as it was.\n"
    "\n"
    "Examples:\n"
    "  edgefilter -o edges.pgm photo.pgm\n"
    "  edgefilter photo.pgm > edges.pgm\n"
    "  zcat scan.pgm.gz | edgefilter --plain | less\n"
    "\n"
    "Full documentation: man edgefilter\n",
    "Copyright (C) 2026 the edgefilter authors.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.",
};

int main(int argc, char* argv[]) {
    pgm_init(&argc, argv);

    // The operand is opened before the operands are counted, so a missing
    // first file is reported as such rather than as a usage error.
    std::FILE* input = stdin;
    int expected_argc = 1;
    if (argc != 1) {
        input = pm_openr(argv[1]);
        expected_argc = 2;
    }
    if (argc != expected_argc) pm_usage(kSynopsis);

    int cols = 0;
    int rows = 0;
    gray maxval = 0;
    int format = 0;
    pgm_readpgminit(input, &cols, &rows, &maxval, &format);
    if (cols <= 2 || rows <= 2) pm_error("the image is too small");

    static_assert(sizeof(gray) == 4, "a sample is 4 bytes");
    auto* above = static_cast<gray*>(pm_allocrow(cols, sizeof(gray)));
    auto* current = static_cast<gray*>(pm_allocrow(cols, sizeof(gray)));
    auto* below = static_cast<gray*>(pm_allocrow(cols, sizeof(gray)));
    auto* output = static_cast<gray*>(pm_allocrow(cols, sizeof(gray)));

    pgm_writepgminit(stdout, cols, rows, maxval, 0);
    pgm_readpgmrow(input, above, cols, maxval, format);
    pgm_readpgmrow(input, current, cols, maxval, format);

    // Zeroed once: the kernel never writes columns 0 and cols - 1.
    std::fill_n(output, cols, gray{0});
    pgm_writepgmrow(stdout, output, cols, maxval, 0);

    for (int r = 1; r < rows - 1; ++r) {
        pgm_readpgmrow(input, below, cols, maxval, format);
        edge_row(above, current, below, cols, maxval, output);
        pgm_writepgmrow(stdout, output, cols, maxval, 0);
        // Rotate: above <- current (row r), current <- below (row r + 1);
        // the old above becomes below, to be overwritten by row r + 2.
        gray* spare = above;
        above = current;
        current = below;
        below = spare;
    }
    pm_close(input);

    std::fill_n(output, cols, gray{0});
    pgm_writepgmrow(stdout, output, cols, maxval, 0);
    pm_close(stdout);
    std::exit(0);
}

// Every refused input, header or raster, ends in its message with the
// output written before it: the table of cases and the rule texts the
// messages quote are in support/refused_inputs.h. To add a case, add a row
// there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/refused_inputs.h"
#include "support/run.h"

namespace {

using namespace testing_refused;
using testing_run::Feed;
using testing_run::Result;
using testing_run::run;

// From a file and from a pipe, the same message (a file's may say more of
// its size), status and output. The magic also arrives a byte at a time:
// naming another format takes more bytes than the first read may bring.
TEST(Refused, EveryRefusedInputEndsInItsMessage) {
    for (const Refused& r : refused_inputs()) {
        for (const Feed feed : {Feed::kFile, Feed::kPipe, Feed::kChunks}) {
            if (feed == Feed::kChunks && r.part != Part::magic) continue;
            SCOPED_TRACE(testing::Message() << name(r.part) << ": " << r.what << ", "
                                            << (feed == Feed::kFile   ? "file"
                                                : feed == Feed::kPipe ? "pipe"
                                                                      : "bytes one by one"));
            const Result result = run({}, r.input, fed(feed));
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.status, r.status);
            const std::string sizes = feed == Feed::kFile ? r.from_file : "";
            EXPECT_EQ(result.err, "edgefilter: " + r.message + sizes + "\n");
            EXPECT_EQ(result.out, r.out);
        }
    }
}

// A file is named as its operand was given, once, whatever its name holds.
TEST(Refused, FileNameIsInTheMessage) {
    const std::string bad_maxval = testing_run::temp_file("bad maxval.pgm", "P5\n3 3 0\n");
    const std::string too_small = testing_run::temp_file("-too small.pgm", "P2 2 2 255\n1 2 3 4\n");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{bad_maxval}, "bad maxval '0' in '" + bad_maxval + "': " + kMaxvalRule},
        {{"--", too_small}, "'" + too_small + "' is 2x2: " + kTooSmall},
    };
    for (const auto& [args, message] : cases) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "edgefilter: " + message + "\n");
    }
}

// The commands of a hint work as printed: the file's own name, quoted for
// the shell and after "./" where relative, where standard input has a
// placeholder; the edges go to a file named after it. The hostile names
// are in hints_test.cpp.
TEST(Refused, HintsQuoteTheFileNameForTheShell) {
    const std::string png = bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
    const std::string path = testing_run::temp_file("it's a.png", png);
    const auto quote = [](const std::string& text) {
        std::string word = "'";
        for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    };
    const std::string word = quote(path);
    const std::string out = quote("it's a-edges.pgm");
    const Result result = run({path});
    EXPECT_NE(result.err.find("\n  convert " + word + " -colorspace Gray pgm:- | edgefilter > " +
                              out + "\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("\n  vips colourspace " + word + " .pgm b-w | edgefilter > " + out +
                              "\n"),
              std::string::npos)
        << result.err;
    // A name given with a leading '-' would be an option to both tools.
    (void)testing_run::temp_file("-it.png", png);
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(testing_run::temp_dir());
    const Result dash = run({"--", "-it.png"});
    std::filesystem::current_path(here);
    EXPECT_NE(dash.err.find("\n  convert './-it.png' -colorspace Gray pgm:- | edgefilter > "
                            "'-it-edges.pgm'\n"),
              std::string::npos)
        << dash.err;
    EXPECT_NE(dash.err.find("\n  vips colourspace './-it.png' .pgm b-w | edgefilter > "
                            "'-it-edges.pgm'\n"),
              std::string::npos)
        << dash.err;
#ifndef _WIN32  // where a name may hold a control character
    // A terminal would act on it: the placeholder stands in.
    const Result odd = run({testing_run::temp_file("odd\x1b[2Jname.png", png)});
    EXPECT_NE(odd.err.find("\n  convert FILE.png -colorspace Gray pgm:- | edgefilter > "
                           "FILE-edges.pgm\n"),
              std::string::npos)
        << odd.err;
#endif
}

}  // namespace

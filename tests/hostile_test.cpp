// Hostile inputs and faults, end to end: each must end in the exact output
// or in a clear message and status 1, never in a crash, a hang, a kill or a
// silent success. Refused inputs are in refused_test; cases already in
// header_test and filter_test are not repeated here.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "support/pgm.h"
#include "support/run.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

using testing_pgm::Image;
using testing_run::chunked;
using testing_run::Feed;
using testing_run::fed;
using testing_run::Options;
using testing_run::Result;
using testing_run::run;

// The program's whole output for an image given by its raw raster bytes.
std::string edges_of(int cols, int rows, std::uint32_t maxval, const std::string& raster) {
    const Image shape{cols, rows, maxval, {}};
    const Image in = testing_pgm::decode(testing_pgm::header(shape, false) + raster);
    return testing_pgm::header(in, false) +
           testing_pgm::raw_rows(testing_pgm::naive_edges(in), rows);
}

// A string literal that may hold NUL bytes.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

struct Accepted {
    const char* what;
    std::string input;
    std::string out;  // standard output, exactly
};

// A 3 by 3 raster whose first sample shows in the centre's output.
const std::string kRaster = bytes("\x20\x00\x00\x00\x00\x00\x00\x00\x09");

// Hostile inputs that are valid; the refused ones are in refused_test.cpp.
std::vector<Accepted> accepted_cases() {
    return {
        {"maxval 255 takes one byte a sample",
         "P5 3 3 255\n" + bytes("\xff\x00\x00\xff\x00\x00\xff\x00\x00"),
         edges_of(3, 3, 255, bytes("\xff\x00\x00\xff\x00\x00\xff\x00\x00"))},
        {"maxval 256 takes two bytes a sample",
         "P5 3 3 256\n" + bytes("\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00"
                                "\x00\x00\x00"),
         edges_of(3, 3, 256,
                  bytes("\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00"
                        "\x00"))},
        {"maxval 65535 with leading zeros", "P5 3 3 00065535\n" + kRaster + kRaster,
         edges_of(3, 3, 65535, kRaster + kRaster)},

        // Comments: anything up to the LF or CR, and nothing more.
        {"comment holding a header and odd bytes",
         bytes("P5\n# 9 9 65535\n3 3 #\0\xff\x80\n255\n") + kRaster,
         edges_of(3, 3, 255, kRaster)},
        // After maxval the one whitespace byte ends the header: a '#' after it
        // is a sample, and so is the LF after a comment's closing CR.
        {"space then '#' after maxval", "P5 3 3 255 #c\n" + kRaster.substr(0, 6),
         edges_of(3, 3, 255, "#c\n" + kRaster.substr(0, 6))},
        {"comment after maxval closed by CRLF", "P5 3 3 255#c\r\n" + kRaster.substr(0, 8),
         edges_of(3, 3, 255, "\n" + kRaster.substr(0, 8))},
        {"plain sample with 30 leading zeros",
         "P2 3 3 255\n" + std::string(30, '0') + "32 0 0 0 0 0 0 0 9",
         edges_of(3, 3, 255, kRaster)},
    };
}

TEST(Hostile, ValidInputsGiveTheExactOutput) {
    for (const Accepted& a : accepted_cases()) {
        SCOPED_TRACE(a.what);
        Result result = run({}, a.input);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, a.out);
    }
}

// The one whitespace byte after maxval is whichever it is; the byte after it
// is the first sample, even when it is whitespace too.
TEST(Hostile, FirstRasterByteIsASampleWhateverItIs) {
    for (char end : std::string(" \t\n\v\f\r")) {
        for (char first : std::string("\t\n\r \v\f")) {
            const std::string raster = first + kRaster.substr(1);
            SCOPED_TRACE(testing::Message() << int(end) << " then " << int(first));
            Result result = run({}, std::string("P5 3 3 255") + end + raster);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, edges_of(3, 3, 255, raster));
        }
    }
}

// A wide header on a pipe: the rows are allocated but only touched as data
// arrives, so the missing data is found quickly and with little memory.
TEST(Hostile, HugeWidthFromPipeIsTruncationNotMemory) {
    Options options;
    options.feed = Feed::kPipe;
    if (testing_run::kAddressLimitWorks) options.address_space_limit = 256L << 20;
    Result result = run({}, "P5\n10000000 3\n255\nabc", options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "edgefilter: premature end of file in standard input at row 1 of 3\n");
    EXPECT_EQ(result.out, "P5\n10000000 3\n255\n");
    if (testing_run::kPeakMemoryMeasured) {
        EXPECT_LT(result.max_rss_kib, 64 * 1024);  // four rows would be 160 MB
    }
}

// Leading zeros are valid however many there are, and cost no memory: the
// reader once kept the whole token for its message, so a header of zeros
// took as much memory as the file, and aborted under a memory limit.
TEST(Hostile, EndlessLeadingZerosCostNoMemory) {
    const std::string tail = " 3 255\n" + kRaster;
    const std::string short_path = testing_run::temp_file("zeros-short.pgm", "P5 3" + tail);
    const std::string long_path =
        testing_run::temp_file("zeros-long.pgm", "P5 " + std::string(32 << 20, '0') + "3" + tail);
    Options options;
    options.feed = Feed::kPath;
    options.stdin_path = short_path;
    Result few = run({}, "", options);
    options.stdin_path = long_path;
    Result many = run({}, "", options);
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, few.out);
    EXPECT_EQ(many.out, edges_of(3, 3, 255, kRaster));
    if (testing_run::kPeakMemoryMeasured) {
        EXPECT_LT(many.max_rss_kib, few.max_rss_kib + 8 * 1024)
            << few.max_rss_kib << " KiB for one digit";
    }
}

// Broken inputs fail the same way however they arrive.
TEST(Hostile, FailuresAgreeAcrossFileAndPipes) {
    Image wide = testing_pgm::random_image(301, 9, 255, 255, 21);
    Image deep = testing_pgm::random_image(40, 9, 65535, 65535, 22);
    const std::string raw8 = testing_pgm::encode(wide, false);
    const std::string raw16 = testing_pgm::encode(deep, false);
    std::string plain = testing_pgm::encode(wide, true);
    plain.insert(plain.size() / 2, "x");
    const std::string broken[] = {
        raw8.substr(0, raw8.size() - 400),   // cut inside a row
        raw16.substr(0, raw16.size() - 33),  // cut inside a 16-bit sample
        plain,                               // junk half way
        "P5\n3 3\n65536\n",                  // a bad header
    };
    for (const std::string& input : broken) {
        SCOPED_TRACE(input.substr(0, 12));
        const Result whole = run({}, input);
        EXPECT_EQ(whole.status, 1);
        EXPECT_NE(whole.err, "");
        Options pipe;
        pipe.feed = Feed::kPipe;
        std::vector<Result> others = {run({}, input, pipe)};
        for (std::size_t chunk : {1u, 2u, 4095u}) {
            others.push_back(run({}, input, chunked(chunk)));
        }
        // Named as an operand, the file is named in the message instead.
        const std::string path = testing_run::temp_file("broken.pgm", input);
        Result named = run({path});
        const std::string quoted = "'" + path + "'";
        if (named.err.find(quoted) != std::string::npos) {
            named.err.replace(named.err.find(quoted), quoted.size(), "standard input");
        }
        others.push_back(named);
        for (const Result& other : others) {
            EXPECT_EQ(other.status, whole.status);
            EXPECT_EQ(other.out, whole.out);
            EXPECT_EQ(other.err, whole.err);
        }
    }
}

// Standard output as a pipe whose reader goes away (`| head -c 1`): the
// program dies of SIGPIPE like any Unix filter, without a message. Started
// with SIGPIPE ignored, it reports the failed write and exits 1. Either way
// it never exits 0 after losing output. The image is larger than a pipe
// holds, so the program is still writing when the reader leaves.
TEST(Hostile, PipeClosedEarly) {
#ifdef SIGPIPE
    const std::string path = testing_run::temp_file(
        "big.pgm", testing_pgm::encode(testing_pgm::random_image(1000, 1000, 255, 255, 3), false));
    Options head;
    head.stdout_pipe_keep = 1;
    Result killed = run({path}, "", head);
    EXPECT_EQ(killed.signal, SIGPIPE);
    EXPECT_EQ(killed.out, "P");
    EXPECT_EQ(killed.err, "");

    head.ignore_sigpipe = true;
    Result reported = run({path}, "", head);
    EXPECT_EQ(reported.signal, 0);
    EXPECT_EQ(reported.status, 1);
    EXPECT_EQ(reported.err, "edgefilter: error writing standard output: Broken pipe\n");
#else
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#endif
}

// Closed standard streams: the program must not mistake another file that
// took the free descriptor for them.
TEST(Hostile, ClosedStandardStreams) {
    if (!testing_run::kPosixProcesses) GTEST_SKIP() << testing_run::kNoPosixProcesses;
    Image in = testing_pgm::random_image(5, 5, 255, 255, 4);
    const std::string path = testing_run::temp_file("closed.pgm", testing_pgm::encode(in, false));

    Options no_stdin;
    no_stdin.close_stdin = true;
    Result result = run({}, "", no_stdin);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "edgefilter: error reading standard input: Bad file descriptor\n");

    // The named file gets descriptor 0; it is read as the input all the same.
    result = run({path}, "", no_stdin);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing_pgm::decode(result.out).samples, testing_pgm::naive_edges(in).samples);

    // The named file gets descriptor 1, read-only: writing there fails.
    Options no_stdout;
    no_stdout.close_stdout = true;
    result = run({path}, "", no_stdout);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "edgefilter: error writing standard output: Bad file descriptor\n");
    EXPECT_EQ(testing_run::read_file(path), testing_pgm::encode(in, false));
}

// A SIGBUS sent by another process while the program reads a file through
// its mapped window ends the program, as the signal's default action does:
// only a fault on the window's pages is a file that shrank. The output is
// larger than the pipe and the output buffer hold, so the program is still
// reading the mapped file when the first byte arrives and the signal is sent.
TEST(Hostile, SentBusErrorEndsTheProgram) {
#if defined(_WIN32) || defined(EDGEFILTER_SANITIZED) || defined(EDGEFILTER_EMULATED)
    GTEST_SKIP() << "needs POSIX signals, which the sanitizers and emulators handle themselves";
#else
    const std::string path = testing_run::temp_file(
        "sent.pgm", testing_pgm::encode(testing_pgm::random_image(2000, 1000, 255, 255, 5), false));
    const std::vector<std::string> args = {path};
    std::vector<char*> argv = testing_run::program_argv(args);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(spawned, 0);
    char first = 0;
    EXPECT_EQ(read(out[0], &first, 1), 1);
    EXPECT_EQ(kill(pid, SIGBUS), 0);
    char rest[65536];
    std::size_t drained = 0;
    for (ssize_t got; (got = read(out[0], rest, sizeof rest)) > 0;) {
        drained += static_cast<std::size_t>(got);
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const bool ended_by_the_signal = WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
    EXPECT_TRUE(ended_by_the_signal)
        << "status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << " after "
        << drained + 1 << " bytes";
#endif
}

}  // namespace

// Exhausted memory, wherever it strikes (a row, a stream buffer, the text of
// a message, the list of streams, the C library's own), ends the program
// with status 1 and one message, never with an uncaught exception (status
// 134). An address space limit is swept from the smallest under which the
// program starts at all to the smallest under which it succeeds; every run
// must succeed with the whole output, or fail cleanly keeping only whole
// output written before.
TEST(Hostile, ExhaustedMemoryAnywhereIsACleanFailure) {
    if (!testing_run::kAddressLimitWorks) GTEST_SKIP() << "no address space limit under sanitizers";
    constexpr long kPage = 4096;
    // The smallest limit in (low, high] for which works(limit) holds, with
    // works(low) false and works(high) true, to a page.
    auto threshold = [](long low, long high, auto works) {
        while (high - low > kPage) {
            const long mid = (low + high) / 2 / kPage * kPage;
            (works(mid) ? high : low) = mid;
        }
        return high;
    };
    const std::string tiny = testing_run::temp_file(
        "tiny.pgm", testing_pgm::encode(testing_pgm::random_image(3, 3, 255, 255, 1), false));
    // Below this the program does not start: linked dynamically, the loader
    // cannot map it (status 127); linked statically, the C library cannot
    // allocate its own start-up state and faults before main, saying nothing.
    const long starts = threshold(kPage, 256L << 20, [&](long limit) {
        const Result result = run({tiny}, "", Options().limit_address_space(limit));
        return result.status != 127 && !(result.signal == SIGSEGV && result.err.empty());
    });

    struct Shape {
        int cols;
        std::uint32_t maxval;
    };
    // A few samples; rows narrower than the 256 KiB stream buffers, 16-bit;
    // rows wider than them.
    for (const Shape shape : {Shape{5, 255}, Shape{3000, 65535}, Shape{300000, 255}}) {
        const Image in = testing_pgm::random_image(shape.cols, 4, shape.maxval, shape.maxval, 8);
        for (const bool plain : {false, true}) {
            const std::string input = testing_pgm::encode(in, plain);
            const std::string path = testing_run::temp_file("limited.pgm", input);
            for (const Feed feed : {Feed::kFile, Feed::kPipe}) {
                SCOPED_TRACE(testing::Message() << shape.cols << " wide, maxval " << shape.maxval
                                                << (plain ? ", plain" : ", raw")
                                                << (feed == Feed::kPipe ? ", pipe" : ", operand"));
                auto limited = [&](long limit) {
                    return feed == Feed::kPipe
                               ? run({}, input, fed(Feed::kPipe).limit_address_space(limit))
                               : run({path}, "", fed(Feed::kNone).limit_address_space(limit));
                };
                const std::string expected = limited(0).out;
                ASSERT_EQ(testing_pgm::decode(expected).samples,
                          testing_pgm::naive_edges(in).samples);
                const long succeeds = threshold(starts - kPage, 1L << 30, [&](long limit) {
                    return limited(limit).status == 0;
                });
                // 32 limits from the lowest to the highest that fails.
                const long last = succeeds - kPage;
                for (int step = 0; step <= 32; ++step) {
                    const long limit = starts + (last - starts) * step / 32 / kPage * kPage;
                    const Result result = limited(limit);
                    SCOPED_TRACE(testing::Message() << "limit " << limit << " bytes");
                    ASSERT_EQ(result.signal, 0);
                    ASSERT_TRUE(result.status == 0 || result.status == 1) << result.status;
                    if (result.status == 0) {
                        EXPECT_EQ(result.out, expected);
                        EXPECT_EQ(result.err, "");
                        continue;
                    }
                    EXPECT_EQ(expected.compare(0, result.out.size(), result.out), 0);
                    EXPECT_EQ(result.err.rfind("edgefilter: ", 0), 0u) << result.err;
                    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
                    EXPECT_TRUE(result.err.find("out of memory") != std::string::npos ||
                                result.err.find("Cannot allocate memory") != std::string::npos)
                        << result.err;
                }
            }
        }
    }
}

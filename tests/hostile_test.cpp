// Hostile inputs and faults, end to end: each must end in the exact output
// or in a clear message and status 1, never in a crash, a hang, a kill or a
// silent success. Refused inputs are in refused_test; cases already in
// header_test and filter_test are not repeated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/pgm.h"
#include "support/run.h"
#include "vorlim.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/time.h>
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
        EXPECT_LT(many.max_rss_kib, few.max_rss_kib + 8L * 1024)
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
    // A row wider than the input buffer, and a file that holds exactly one:
    // the early check of a wide file's first row must let it through.
    Image wider = testing_pgm::random_image(300000, 3, 255, 255, 23);
    const std::string one_wide_row = testing_pgm::encode(wider, false).substr(
        0, testing_pgm::header(wider, false).size() + 300000);
    const std::string broken[] = {
        raw8.substr(0, raw8.size() - 400),   // cut inside a row
        raw16.substr(0, raw16.size() - 33),  // cut inside a 16-bit sample
        plain,                               // junk half way
        "P5\n3 3\n65536\n",                  // a bad header
        one_wide_row,                        // a wide image cut after row 1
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
            // A byte or two at a time costs seconds for the wide image.
            if (chunk < 4095 && input.size() > 65536) continue;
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
        // A raw raster that a file ends early in also gives the file's size
        // and the image's, which a pipe cannot know.
        auto without_sizes = [](std::string err) {
            const std::size_t sizes = err.find(": the file has ");
            if (sizes != std::string::npos) err.erase(sizes, err.size() - 1 - sizes);
            return err;
        };
        const bool cut_raw = input[1] == '5' && input.size() > 20;
        EXPECT_EQ(whole.err.find(": the file has ") != std::string::npos, cut_raw) << whole.err;
        EXPECT_EQ(named.err, whole.err);
        for (const Result& other : others) {
            EXPECT_EQ(other.status, whole.status);
            EXPECT_EQ(other.out, whole.out);
            EXPECT_EQ(without_sizes(other.err), without_sizes(whole.err));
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

#if !defined(_WIN32)
// The program started with args on the given standard input, output and
// error descriptors (the caller's copies stay open).
pid_t start(const std::vector<std::string>& args, int in, int out, int err,
            char* const* env = environ) {
    std::vector<char*> argv = testing_run::program_argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The first n bytes that come out of fd, or fewer if it ends first.
std::string read_exactly(int fd, std::size_t n) {
    std::string got(n, '\0');
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = read(fd, &got[done], n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    got.resize(done);
    return got;
}

// Everything that comes out of fd until its end, read n bytes at most at a
// time, each read after pause microseconds.
std::string drain(int fd, std::size_t n = 65536, unsigned pause = 0) {
    std::string got;
    std::vector<char> buffer(n);
    for (;;) {
        if (pause > 0) usleep(pause);
        const ssize_t r = read(fd, buffer.data(), n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return got;
        got.append(buffer.data(), static_cast<std::size_t>(r));
    }
}

// The result of the program started as pid, whose standard output is the
// pipe end out (drained and closed here) and standard error the file at
// err_path. Drained first: a pause before each read, and a function called
// once the first `after` bytes have come, with the program held in a write
// into the full pipe.
template <typename Then>
Result finish(pid_t pid, int out, const std::string& err_path, std::size_t after, Then then,
              unsigned pause = 0) {
    Result result;
    result.out = read_exactly(out, after);
    then();
    result.out += drain(out, pause > 0 ? 4096 : 65536, pause);
    close(out);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.err = testing_run::read_file(err_path);
    return result;
}

// A pipe for the program's standard output that holds 64 KiB, the least
// Linux allows, so that the program is held in its first write of 256 KiB.
void small_pipe(int ends[2]) {
    ASSERT_EQ(pipe(ends), 0);
#ifdef F_SETPIPE_SZ
    (void)fcntl(ends[0], F_SETPIPE_SZ, 65536);
#endif
}
#endif

// A SIGBUS sent by another process while the program reads a file ends the
// program, as the signal's default action does. The output is larger than
// the pipe and the output buffer hold, so the program is still reading the
// file when the first byte arrives and the signal is sent.
TEST(Hostile, SentBusErrorEndsTheProgram) {
#if defined(_WIN32) || defined(EDGEFILTER_SANITIZED) || defined(EDGEFILTER_EMULATED)
    GTEST_SKIP() << "not run here: a sent SIGBUS needs a native POSIX run without sanitizers "
                    "(they and emulators handle the signal themselves)";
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


// A file cut while the program is held in a write into a full pipe (so
// that it has read part of the file, up to all of it) ends as a run on the
// file as it is afterwards does: its status, its message and its output. No
// row is written that was computed from bytes the file no longer holds,
// and a cut of bytes the image does not need (a plain file's last newline)
// is no failure. A 1000 by 200 raw image is read whole by the first read,
// before anything is written.
TEST(Hostile, FileCutWhileReadEndsAsARunOnTheCutFile) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    auto constant = [](int cols, int rows) {
        const auto n = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
        return Image{cols, rows, 255, std::vector<std::uint32_t>(n, 100)};
    };
    // Columns 0 0 9 9 repeated, in single digits: a plain file smaller than
    // its plain output.
    Image stripes{1000, 120, 255, {}};
    for (int i = 0; i < 1000 * 120; ++i) stripes.samples.push_back(i % 4 < 2 ? 0 : 9);
    struct Cut {
        const char* what;
        std::string file;
        bool plain_out;
        long cut;     // bytes cut off the end
        std::string message;  // after the path; empty: the rerun's
        // 0: the rerun's output; else the most that may come out: a cut
        // behind rows already delivered leaves them, and nothing more.
        std::size_t most_out = 0;
    };
    // The output delivered before the cut: the first buffer, being written.
    constexpr std::size_t kOneBuffer = std::size_t{256} * 1024;
    const Cut cuts[] = {
        {"raw, its last 500 bytes", testing_pgm::encode(constant(1000, 900), false), false, 500, ""},
        {"raw, its last 5000 bytes", testing_pgm::encode(constant(1000, 900), false), false, 5000, ""},
        {"raw, all but its first 100 rows", testing_pgm::encode(constant(1000, 900), false), false,
         800000, "", kOneBuffer},
        {"plain, all but its first 10000 bytes", testing_pgm::encode(constant(1000, 250), true),
         true, 990000, ": it shrank while being read\n", kOneBuffer},
        {"plain, its last newline", testing_pgm::encode(constant(1000, 250), true), true, 1, ""},
        {"raw read whole, its last 500 bytes", testing_pgm::encode(constant(1000, 200), false), true,
         500, ""},
        {"raw read whole, its last 5000 bytes", testing_pgm::encode(constant(1000, 200), false),
         true, 5000, ""},
        {"plain read whole, its last 5000 bytes", testing_pgm::encode(stripes, true), true, 5000,
         " at row 118 of 120\n"},
        // The whitespace byte after a sample is read, but the image does not
        // need it: losing the last one is no failure, and losing the one
        // after a row leaves that row whole (each row is 2000 bytes).
        {"plain read whole, its last newline", testing_pgm::encode(stripes, true), true, 1, ""},
        {"plain read whole, from the newline after row 118", testing_pgm::encode(stripes, true),
         true, 2 * 2000 + 1, " at row 119 of 120\n"},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        const std::string path = testing_run::temp_file("cut.pgm", c.file);
        const std::string err_path = testing_run::temp_dir() + "/cut.err";
        std::vector<std::string> args = {path};
        if (c.plain_out) args.push_back("--plain");
        int out[2];
        small_pipe(out);
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = start(args, in, out[1], err);
        for (int fd : {in, out[1], err}) close(fd);
        ASSERT_GT(pid, 0);
        const Result cut = finish(pid, out[0], err_path, 65536, [&] {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.file.size()) - c.cut), 0);
        });
        const Result rerun = run(args);
        EXPECT_EQ(cut.status, rerun.status) << cut.err;
        EXPECT_EQ(cut.err, c.message.empty() ? rerun.err
                                             : "edgefilter: premature end of file in '" + path +
                                                   "'" + c.message);
        if (c.most_out > 0) {
            EXPECT_LE(cut.out.size(), c.most_out);
        } else {
            EXPECT_TRUE(cut.out == rerun.out) << cut.out.size() << " bytes, a rerun gives "
                                              << rerun.out.size();
        }
    }
#endif
}

// A regular file whose size says less than it holds has an unknown size,
// as a pipe has: every /proc file says 0. /proc/self/environ holds the
// program's environment, here one variable whose name is an image (as
// `env -i "$image=" edgefilter /proc/self/environ`), so the whole edge
// image comes out, and the "=" and NUL after the image stay unread.
TEST(Hostile, FileWhoseSizeIsZeroIsReadWhole) {
#if defined(_WIN32) || defined(EDGEFILTER_EMULATED)
    GTEST_SKIP() << "not run here: a file whose size reads as 0 needs the program's own "
                    "/proc/self/environ, which an emulator's is not";
#else
    Image image = testing_pgm::random_image(5, 4, 255, 254, 40);
    for (std::uint32_t& sample : image.samples) ++sample;  // no NUL in a variable
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "raw");
        const std::string bytes = testing_pgm::encode(image, plain);
        const Result expected = run({}, bytes);
        ASSERT_EQ(expected.status, 0) << expected.err;
        std::string variable = bytes + (plain ? "\n=" : "=");  // a plain sample ends at "\n"
        char* env[] = {&variable[0], nullptr};
        const std::string err_path = testing_run::temp_dir() + "/environ.err";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = start({"/proc/self/environ"}, in, out[1], err, env);
        for (int fd : {in, out[1], err}) close(fd);
        ASSERT_GT(pid, 0);
        const Result got = finish(pid, out[0], err_path, 0, [] {});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_TRUE(got.out == expected.out) << got.out.size() << " bytes";
    }
#endif
}

// Standard input a terminal and no operand: whoever typed the command is
// told how to give an image, at once, with nothing on standard output. "-"
// names the terminal and reads it: a plain image typed in, ended by ^D.
TEST(Hostile, TerminalAsStandardInputIsRefusedUnlessNamed) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const char* typed = "P2 3 3 9\n1 2 3\n4 5 6\n7 8 9\n\x04";
    const Result expected = run({}, std::string(typed, std::strlen(typed) - 1));
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "edgefilter -" : "edgefilter");
        const std::string err_path = testing_run::temp_dir() + "/terminal.err";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const int in = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(in, 0);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = start(named ? std::vector<std::string>{"-"} : std::vector<std::string>{},
                                in, out[1], err);
        for (int fd : {in, out[1], err}) close(fd);
        ASSERT_GT(pid, 0);
        if (named) {
            ASSERT_EQ(write(terminal, typed, std::strlen(typed)),
                      static_cast<ssize_t>(std::strlen(typed)));
        }
        const Result got = finish(pid, out[0], err_path, 0, [] {});
        if (named) {
            EXPECT_EQ(got.status, 0) << got.err;
            EXPECT_TRUE(got.out == expected.out) << got.out.size() << " bytes";
        } else {
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out, "");
            EXPECT_EQ(got.err,
                      "edgefilter: standard input is a terminal: give a PGM image as a file "
                      "operand (edgefilter photo.pgm) or redirect it (edgefilter < photo.pgm)\n");
        }
    }
    close(terminal);
#endif
}

// Standard output made non-blocking by the process that reads it, slowly:
// the program waits for the pipe, as it does for its input, and delivers
// everything.
TEST(Hostile, NonBlockingOutputIsWaitedOn) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    const std::string path = testing_run::temp_file(
        "slow.pgm", testing_pgm::encode(testing_pgm::random_image(1000, 400, 255, 255, 6), false));
    const std::string err_path = testing_run::temp_dir() + "/slow.err";
    int out[2];
    small_pipe(out);
    ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = start({path}, in, out[1], err);
    for (int fd : {in, out[1], err}) close(fd);
    ASSERT_GT(pid, 0);
    const Result slow = finish(pid, out[0], err_path, 0, [] {}, 100);
    const Result whole = run({path});
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(slow.err, "");
    EXPECT_TRUE(slow.out == whole.out) << slow.out.size() << " bytes of " << whole.out.size();
#endif
}

#ifndef _WIN32
volatile std::sig_atomic_t g_alarms = 0;
void count_alarm(int) { g_alarms = g_alarms + 1; }

// Ends a death test's process with status 3 after a failed set-up call.
void set_up(bool done, const char* what) {
    if (done) return;
    std::perror(what);
    std::exit(3);
}

// Copies the image on descriptor in to descriptor out through the
// operations, raw, while a timer signal comes every millisecond to a
// handler installed without SA_RESTART (interrupted), or on descriptors
// made non-blocking; then ends the process with status 0, or 4 if no
// signal came where they were to. A failure ends it as the library does.
[[noreturn]] void copy_waiting(int in, int out, bool interrupted) {
    if (interrupted) {
        struct sigaction on_alarm {};
        on_alarm.sa_handler = count_alarm;
        sigemptyset(&on_alarm.sa_mask);
        on_alarm.sa_flags = 0;  // no SA_RESTART
        set_up(sigaction(SIGALRM, &on_alarm, nullptr) == 0, "sigaction");
        g_alarms = 0;
        const itimerval every_ms{{0, 1000}, {0, 1000}};
        set_up(setitimer(ITIMER_REAL, &every_ms, nullptr) == 0, "setitimer");
    } else {
        for (int fd : {in, out}) {
            set_up(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
        }
    }
    std::FILE* from = fdopen(in, "rb");
    std::FILE* to = fdopen(out, "wb");
    set_up(from != nullptr && to != nullptr, "fdopen");
    int cols = 0;
    int rows = 0;
    gray maxval = 0;
    int format = 0;
    pgm_readpgminit(from, &cols, &rows, &maxval, &format);
    pgm_writepgminit(to, cols, rows, maxval, 0);
    std::vector<gray> row(static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r) {
        pgm_readpgmrow(from, row.data(), cols, maxval, format);
        pgm_writepgmrow(to, row.data(), cols, maxval, 0);
    }
    pm_close(from);
    pm_close(to);
    if (interrupted) {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        if (g_alarms == 0) {
            std::fputs("no timer signal came\n", stderr);
            std::exit(4);
        }
    }
    std::exit(0);
}
#endif

// Reads and writes that wait, through the operations: a child writes an
// image to a pipe in pieces, slowly, and another reads through a small
// pipe, slowly, the copy a third process (copy_waiting) writes, so that the
// library's reads and its writes both wait. Interrupted by a timer signal
// whose handler was installed without SA_RESTART they fail with EINTR; on
// descriptors made non-blocking, with EAGAIN. The library tries again,
// says nothing, and the copy is exact, of a raw and a plain image. The
// copy runs in a death test's process, so that a failure, which ends the
// process, shows as this test's, with its message.
TEST(Hostile, InterruptedAndNonBlockingReadsAndWritesAreTriedAgain) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    const std::string copy_path = testing_run::temp_dir() + "/copy.pgm";
    for (const bool interrupted : {true, false}) {
        for (const bool plain : {false, true}) {
            SCOPED_TRACE(std::string(interrupted ? "interrupted" : "non-blocking") + ", " +
                         (plain ? "plain" : "raw"));
            const Image image = testing_pgm::random_image(200, 100, 255, 255, plain ? 41 : 42);
            const std::string bytes = testing_pgm::encode(image, plain);
            int in[2];
            int out[2];
            ASSERT_EQ(pipe(in), 0);
            ASSERT_EQ(pipe(out), 0);
#ifdef F_SETPIPE_SZ
            (void)fcntl(out[0], F_SETPIPE_SZ, 4096);  // a page: the writes wait
#endif
            const pid_t writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                for (int fd : {in[0], out[0], out[1]}) close(fd);
                for (std::size_t done = 0; done < bytes.size(); done += 1000) {
                    usleep(1000);  // the library waits in read
                    const std::size_t n = std::min<std::size_t>(1000, bytes.size() - done);
                    if (write(in[1], bytes.data() + done, n) != static_cast<ssize_t>(n)) _exit(1);
                }
                _exit(0);
            }
            const pid_t reader = fork();
            ASSERT_GE(reader, 0);
            if (reader == 0) {
                for (int fd : {in[0], in[1], out[1]}) close(fd);
                const int copy = open(copy_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                char piece[256];
                for (ssize_t n; (n = read(out[0], piece, sizeof piece)) > 0;) {
                    if (write(copy, piece, static_cast<std::size_t>(n)) != n) _exit(1);
                    usleep(1000);  // the library waits in write
                }
                _exit(0);
            }
            close(in[1]);
            close(out[0]);
            EXPECT_EXIT(copy_waiting(in[0], out[1], interrupted), testing::ExitedWithCode(0),
                        "^$");
            // The copy's ends close here too: the writer and the reader end.
            close(in[0]);
            close(out[1]);
            for (pid_t child : {writer, reader}) {
                while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            const std::string copy = testing_run::read_file(copy_path);
            EXPECT_TRUE(copy == testing_pgm::encode(image, false)) << copy.size() << " bytes";
        }
    }
#endif
}

// A SIGBUS the kernel sends for asynchronous I/O on a descriptor another
// process owns ends the program while it reads a file, as the signal's
// default action does: no SIGBUS is taken for a file that shrank.
TEST(Hostile, AsynchronousIoBusSignalEndsTheProgram) {
#if defined(_WIN32) || defined(EDGEFILTER_SANITIZED) || defined(EDGEFILTER_EMULATED) || \
    !defined(F_SETSIG)
    GTEST_SKIP() << "not run here: an asynchronous I/O SIGBUS needs Linux's F_SETSIG, in a "
                    "native run without sanitizers (they and emulators take the signal)";
#else
    const std::string path = testing_run::temp_file(
        "async.pgm", testing_pgm::encode(testing_pgm::random_image(2000, 1000, 255, 255, 5), false));
    const std::string err_path = testing_run::temp_dir() + "/async.err";
    int out[2];
    small_pipe(out);
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = start({path}, in, out[1], err);
    for (int fd : {in, out[1], err}) close(fd);
    ASSERT_GT(pid, 0);
    const Result result = finish(pid, out[0], err_path, 1, [&] {
        int ring[2];
        ASSERT_EQ(pipe(ring), 0);
        ASSERT_EQ(fcntl(ring[0], F_SETOWN, pid), 0);
        ASSERT_EQ(fcntl(ring[0], F_SETSIG, SIGBUS), 0);
        ASSERT_EQ(fcntl(ring[0], F_SETFL, fcntl(ring[0], F_GETFL) | O_ASYNC), 0);
        ASSERT_EQ(write(ring[1], "x", 1), 1);
        close(ring[0]);
        close(ring[1]);
    });
    EXPECT_EQ(result.signal, SIGBUS) << "status " << result.status << " after "
                                     << result.out.size() << " bytes";
#endif
}

#ifndef _WIN32
// Reads the image on descriptor fd through the operations and closes it,
// then ends the process with status 0. A failure ends it as the library
// does.
[[noreturn]] void read_and_close(int fd) {
    std::FILE* file = fdopen(fd, "rb");
    set_up(file != nullptr, "fdopen");
    int cols = 0;
    int rows = 0;
    gray maxval = 0;
    int format = 0;
    pgm_readpgminit(file, &cols, &rows, &maxval, &format);
    std::vector<gray> row(static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r) pgm_readpgmrow(file, row.data(), cols, maxval, format);
    pm_close(file);
    std::exit(0);
}
#endif

// pm_close leaves a regular file's offset just after the image: after a raw
// raster's last byte, after a plain image's last sample and the one
// whitespace byte after it, if any, whatever follows; images larger than the
// input buffer too. Through the operations, in a death test's process
// (read_and_close), seen here through a duplicate of the descriptor, which
// shares the offset (the test below sees it through the program).
TEST(Hostile, CloseLeavesTheOffsetJustAfterTheImage) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    const std::string raw16 = "P5 3 3 256\n" + kRaster + kRaster;
    const std::string plain_3x3 = "P2 3 3 255\n32 0 0 0 0 0 0 0 9";
    struct Case {
        const char* what;
        std::string image;
        std::string after;
    };
    const Case cases[] = {
        {"raw, one byte a sample", "P5 3 3 255\n" + kRaster, "P5 3 3 255\n"},
        {"raw, two bytes a sample", raw16, "\n\n"},
        {"grayscale PAM", "P7\nWIDTH 3\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nENDHDR\n" + kRaster, "x"},
        {"raw, over several buffers",
         testing_pgm::encode(testing_pgm::random_image(1000, 700, 255, 255, 51), false), "P5"},
        {"plain, its newline, then another", plain_3x3 + "\n", "\nP2 3 3 255\n"},
        {"plain, a space, then whitespace", plain_3x3 + " ", " \t\n"},
        {"plain, a CR, then a comment sign", plain_3x3 + "\r", "#"},
        {"plain, its last sample at the end of the file", plain_3x3, ""},
        {"plain, over several buffers",
         testing_pgm::encode(testing_pgm::random_image(1000, 200, 65535, 65535, 52), true),
         "\n9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = testing_run::temp_file("offset.pgm", c.image + c.after);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const int shared = dup(fd);
        EXPECT_EXIT(read_and_close(fd), testing::ExitedWithCode(0), "^$");
        EXPECT_EQ(lseek(shared, 0, SEEK_CUR), static_cast<off_t>(c.image.size()));
        close(fd);
        close(shared);
    }
#endif
}

// Successive runs on one input consume successive images: on a file shared
// by the runs (`{ edgefilter; edgefilter; } < two.pgm`) each leaves the
// offset just after its image, and on a pipe a raw image is read without a
// byte past its raster; so `while edgefilter; do :; done` filters each image
// once, and ends with status 2 when the images run out. A plain image may read ahead on
// a pipe, so there it comes last.
TEST(Hostile, SuccessiveRunsTakeSuccessiveImages) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    const std::vector<std::pair<Image, bool>> images = {
        {testing_pgm::random_image(300, 20, 255, 255, 41), false},
        {testing_pgm::random_image(40, 7, 65535, 65535, 42), false},
        {testing_pgm::random_image(30, 9, 1000, 1000, 43), true},
    };
    std::string all;
    std::vector<std::size_t> ends;
    for (const auto& [image, plain] : images) {
        all += testing_pgm::encode(image, plain);
        ends.push_back(all.size());
    }
    const std::string path = testing_run::temp_file("three.pgm", all);
    const std::string out_path = testing_run::temp_dir() + "/each.out";
    const std::string err_path = testing_run::temp_dir() + "/each.err";
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "a pipe" : "a file");
        int in = -1;
        if (piped) {
            int ends_of_pipe[2];
            ASSERT_EQ(pipe(ends_of_pipe), 0);
            ASSERT_EQ(write(ends_of_pipe[1], all.data(), all.size()),
                      static_cast<ssize_t>(all.size()));
            close(ends_of_pipe[1]);
            in = ends_of_pipe[0];
        } else {
            in = open(path.c_str(), O_RDONLY);
        }
        // The loop, with a bound: one run more than there are images.
        std::size_t run_count = 0;
        for (int status = 0; status == 0 && run_count <= images.size(); ++run_count) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const pid_t pid = start({}, in, out, err);
            close(out);
            close(err);
            ASSERT_GT(pid, 0);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            const std::string got = testing_run::read_file(out_path);
            if (run_count == images.size()) {
                EXPECT_EQ(status, 2);
                EXPECT_EQ(testing_run::read_file(err_path),
                          "edgefilter: standard input is empty: expected a PGM image\n");
                continue;
            }
            ASSERT_EQ(status, 0) << testing_run::read_file(err_path);
            const Image& image = images[run_count].first;
            const std::string want = testing_pgm::header(image, false) +
                                     testing_pgm::raw_rows(testing_pgm::naive_edges(image), image.rows);
            EXPECT_TRUE(got == want) << "run " << run_count + 1 << ": " << got.size() << " bytes";
            if (!piped) {
                EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(ends[run_count]));
            }
        }
        close(in);
        EXPECT_EQ(run_count, images.size() + 1);
    }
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
    if (!testing_run::kAddressLimitWorks) GTEST_SKIP() << testing_run::kNoAddressLimit;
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

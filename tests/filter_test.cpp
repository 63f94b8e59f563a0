// The whole program, run as a process: streaming against the whole-image
// reference, operands, input paths, truncation and write failures.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/pgm.h"
#include "support/run.h"
#include "vorlim.h"

namespace {

using testing_pgm::decode;
using testing_pgm::encode;
using testing_pgm::Image;
using testing_pgm::naive_edges;
using testing_pgm::random_image;
using testing_run::chunked;
using testing_run::Feed;
using testing_run::Options;
using testing_run::Result;
using testing_run::run;
using testing_run::temp_file;

void expect_image(const Result& result, const Image& expected) {
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    Image got = decode(result.out);
    EXPECT_EQ(got.cols, expected.cols);
    EXPECT_EQ(got.rows, expected.rows);
    EXPECT_EQ(got.maxval, expected.maxval);
    EXPECT_EQ(got.samples, expected.samples);
}

// Every width and height the row pipeline might get wrong, raw and plain.
TEST(Filter, MatchesWholeImageReference) {
    struct Depth {
        gray maxval;
        gray top;  // largest sample drawn; above maxval where the encoding allows
    };
    const Depth depths[] = {{255, 255}, {65535, 65535}, {1000, 1500}, {100, 255}, {1, 1}};
    const int widths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 65, 129};
    const int heights[] = {3, 4, 5, 11};
    unsigned seed = 1;
    for (const Depth& d : depths) {
        for (int cols : widths) {
            for (int rows : heights) {
                for (bool plain : {false, true}) {
                    Image in = random_image(cols, rows, d.maxval, d.top, seed++);
                    SCOPED_TRACE(testing::Message() << cols << "x" << rows << " maxval "
                                                    << d.maxval << (plain ? " plain" : " raw"));
                    expect_image(run({}, encode(in, plain)), naive_edges(in));
                }
            }
        }
    }
}

TEST(Filter, PlainSamplesUpToTheLimitAreUsedAsTheyAre) {
    Image in = random_image(9, 6, 255, 4294967295u, 7);
    expect_image(run({}, encode(in, true)), naive_edges(in));
}

TEST(Filter, StepImageHasTwoEdgeColumns) {
    Image in{8, 5, 255, {}};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 8; ++c) in.samples.push_back(c < 4 ? 0 : 255);
    }
    Result result = run({}, encode(in, false));
    ASSERT_EQ(result.status, 0);
    const std::string blank(8, '\0');
    std::string inner = std::string(3, '\0') + "\x7f\x7f" + std::string(3, '\0');
    EXPECT_EQ(result.out, "P5\n8 5\n255\n" + blank + inner + inner + inner + blank);
}

TEST(Filter, SmallestImageHasOnlyTheCentre) {
    Image in{3, 3, 255, {0, 0, 90, 0, 0, 0, 0, 0, 0}};
    Result result = run({}, encode(in, false));
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("P5\n3 3\n255\n") + std::string(4, '\0') + "#" +
                              std::string(4, '\0'));  // '#' is 35
}

TEST(Filter, PlainOutputIsTheSameImageInShortLines) {
    // Samples of 1 to 5 digits, so that lines break at many columns.
    Image in = random_image(100, 4, 65535, 65535, 3);
    Result result = run({"--plain"}, encode(in, false));
    expect_image(result, naive_edges(in));
    EXPECT_EQ(result.out, testing_pgm::written_plain(naive_edges(in)));
}

// Memory is a few rows whatever the height: 20 times the rows may not cost
// more than a little slack for the allocator. Both files are larger than the
// input buffer, so both fill a whole one.
TEST(Filter, TallImageTakesNoMoreMemory) {
    const std::string path_short = temp_file("short.pgm", encode(random_image(4000, 300, 255, 255, 1), false));
    const std::string path_tall = temp_file("tall.pgm", encode(random_image(4000, 6000, 255, 255, 1), false));
    Options discard;
    discard.stdout_path = "/dev/null";
    Result short_run = run({path_short}, "", discard);
    Result tall_run = run({path_tall}, "", discard);
    ASSERT_EQ(tall_run.status, 0);
    if (testing_run::kPeakMemoryMeasured) {
        EXPECT_LT(tall_run.max_rss_kib, short_run.max_rss_kib + 512)
            << short_run.max_rss_kib << " KiB for 300 rows";
    }
}

TEST(Filter, TooSmallImagesWriteNothing) {
    for (auto [cols, rows] : {std::pair{2, 3}, {3, 2}, {2, 2}, {1, 1}, {1, 100}}) {
        Image in = random_image(cols, rows, 255, 255, 1);
        for (bool plain : {false, true}) {
            Result result = run({}, encode(in, plain));
            EXPECT_EQ(result.status, 1) << cols << "x" << rows;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "edgefilter: standard input is " + std::to_string(cols) + "x" +
                                      std::to_string(rows) + ": the image is too small\n");
        }
    }
}

TEST(Filter, Operands) {
    Image in = random_image(6, 5, 255, 255, 9);
    const std::string bytes = encode(in, false);
    const std::string path = temp_file("operand.pgm", bytes);
    const std::string dash_path = temp_file("-x.pgm", bytes);
    const Image expected = naive_edges(in);

    expect_image(run({}, bytes), expected);
    expect_image(run({path}), expected);
    expect_image(run({"-"}, bytes), expected);
    expect_image(run({"--", dash_path}), expected);
    expect_image(run({path, "--plain"}), expected);
    // Every level of --cpu, in both forms; the last one given counts.
#if defined(__x86_64__)
    for (const char* level : {"native", "x86-64-v4", "x86-64-v3", "baseline"}) {
#else
    for (const char* level : {"native", "baseline"}) {
#endif
        expect_image(run({std::string("--cpu=") + level, path}), expected);
        expect_image(run({path, "--cpu", level}), expected);
        expect_image(run({"--cpu=baseline", "--cpu", level, path}), expected);
    }

    const Result abbreviated = run({"--pl", path});  // an unambiguous prefix is enough
    expect_image(abbreviated, expected);
    EXPECT_EQ(abbreviated.out.substr(0, 2), "P2");

    // Wrong command lines, each named as GNU tools name it.
    const std::string try_help = "Try 'edgefilter --help' for more information.\n";
    const std::string usage = "Usage: edgefilter [OPTION]... [pgmfile]\n" + try_help;
#if defined(__x86_64__)
    const std::string cpu_levels =
        "Valid arguments are: native, x86-64-v4, x86-64-v3, baseline\n";
#else
    const std::string cpu_levels = "Valid arguments are: native, baseline\n";
#endif
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    const Refused refused[] = {
        {{path, "b.ppm"}, "edgefilter: extra operand 'b.ppm'\n" + usage},
        {{path, "extra", "more"}, "edgefilter: extra operand 'extra'\n" + usage},
        {{"--", path, "-"}, "edgefilter: extra operand '-'\n" + usage},
        {{"-x"}, "edgefilter: invalid option -- 'x'\n" + try_help},
        {{"-px"}, "edgefilter: invalid option -- 'p'\n" + try_help},
        {{"-\x01"}, "edgefilter: invalid option -- '\\x01'\n" + try_help},
        {{"--frobnicate"}, "edgefilter: unrecognized option '--frobnicate'\n" + try_help},
        {{"--frob=1"}, "edgefilter: unrecognized option '--frob=1'\n" + try_help},
        {{"---"}, "edgefilter: unrecognized option '---'\n" + try_help},
        {{"--plain=yes"}, "edgefilter: option '--plain' doesn't allow an argument\n" + try_help},
        {{"--pl=yes"}, "edgefilter: option '--plain' doesn't allow an argument\n" + try_help},
        {{"--help="}, "edgefilter: option '--help' doesn't allow an argument\n" + try_help},
        {{"--version=2"}, "edgefilter: option '--version' doesn't allow an argument\n" + try_help},
        // --cpu takes a level of this processor family, and nothing else,
        // before any file is opened.
        {{"--cpu=avx9", path}, "edgefilter: invalid argument 'avx9' for '--cpu'\n" + cpu_levels + try_help},
        {{"--cpu="}, "edgefilter: invalid argument '' for '--cpu'\n" + cpu_levels + try_help},
        {{"--cpu=X86-64-V3"}, "edgefilter: invalid argument 'X86-64-V3' for '--cpu'\n" + cpu_levels + try_help},
        {{"/nonexistent/x.pgm", "--cpu", "native2"},
         "edgefilter: invalid argument 'native2' for '--cpu'\n" + cpu_levels + try_help},
        {{path, "--cpu"}, "edgefilter: option '--cpu' requires an argument\n" + try_help},
        // Options after an operand are options still; after "--" they are not.
        {{path, "--frobnicate"}, "edgefilter: unrecognized option '--frobnicate'\n" + try_help},
        {{"--", "--plain"}, "edgefilter: cannot open '--plain': No such file or directory\n"},
        // A wrong option is reported before any file is opened.
        {{"/nonexistent/x.pgm", "-x"}, "edgefilter: invalid option -- 'x'\n" + try_help},
        {{"/nonexistent/x.pgm", path},
         "edgefilter: cannot open '/nonexistent/x.pgm': No such file or directory\n"},
        {{"/nonexistent/x.pgm"},
         "edgefilter: cannot open '/nonexistent/x.pgm': No such file or directory\n"},
        {{"/tmp"}, "edgefilter: cannot open '/tmp': Is a directory\n"},
        {{"--", "-"}, "edgefilter: standard input is empty: expected a PGM image\n"},
    };
    for (const Refused& r : refused) {
        Result result = run(r.args, "", fed(Feed::kNone));
        SCOPED_TRACE(testing::PrintToString(r.args));
        // An input with no byte is no image at all: status 2.
        EXPECT_EQ(result.status, r.err.find(" is empty: ") == std::string::npos ? 1 : 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, r.err);
    }
}

// A file over 4 GiB opens and reads on 32-bit systems and Windows too:
// sizes and offsets are 64-bit there. The file is sparse, so it costs no disk.
TEST(Filter, FileOver4GiBOpens) {
    Image in = random_image(5, 4, 255, 255, 14);
    const std::string path = temp_file("large.pgm", encode(in, false));
    std::filesystem::resize_file(path, (std::uintmax_t{1} << 32) + 7);
    const Result result = run({path});
    std::filesystem::remove(path);
    expect_image(result, naive_edges(in));
}

// A file name in UTF-8 beyond ASCII opens, on Windows too, where it takes
// the UTF-16 form of the name; messages show its bytes as \xHH everywhere.
TEST(Filter, NonAsciiFileNameOpens) {
    Image in = random_image(5, 4, 255, 255, 15);
    expect_image(run({temp_file("\xc3\xbcn\xc3\xaf-\xe6\xbc\xa2.pgm", encode(in, false))}),
                 naive_edges(in));
    const Result missing = run({"/nonexistent/\xc3\xbc.pgm"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "edgefilter: cannot open '/nonexistent/\\xc3\\xbc.pgm': No such file or directory\n");
}

// execve allows an empty argument vector: that is no operand, not a crash.
TEST(Filter, EmptyArgumentVectorReadsStandardInput) {
    if (!testing_run::kPosixProcesses) GTEST_SKIP() << testing_run::kNoPosixProcesses;
    if (testing_run::kEmulated) {
        GTEST_SKIP() << "not run here: an empty argument vector needs a native run (an "
                        "emulator needs its own)";
    }
    Image in = random_image(5, 4, 255, 255, 4);
    Options options;
    options.empty_argv = true;
    expect_image(run({}, encode(in, false), options), naive_edges(in));
}

// The same bytes give the same output however they arrive.
TEST(Filter, FilePipeAndChunksAgree) {
    for (bool plain : {false, true}) {
        Image in = random_image(301, 40, 65535, 65535, plain ? 11 : 12);
        const std::string bytes = encode(in, plain) + "trailing data is never read";
        const Result whole = run({}, bytes);
        expect_image(whole, naive_edges(in));
        expect_image(run({temp_file("whole.pgm", bytes)}), naive_edges(in));
        EXPECT_EQ(run({}, bytes, fed(Feed::kPipe)).out, whole.out);
        for (std::size_t chunk : {1u, 2u, 4095u}) {
            Result result = run({}, bytes, chunked(chunk));
            EXPECT_EQ(result.status, 0) << chunk;
            EXPECT_EQ(result.out, whole.out) << chunk;
        }
    }
}

// A raster that ends early: the header and the rows computed before the
// failure stay on standard output, and the message says where it ended.
TEST(Filter, TruncatedRasterKeepsWhatWasWritten) {
    Image in = random_image(10, 8, 65535, 65535, 5);
    const std::string full = encode(in, false);
    const std::string header = testing_pgm::header(in, false);
    const std::string out_rows = testing_pgm::raw_rows(naive_edges(in), in.rows);
    const std::size_t row_bytes = 20;
    struct Cut {
        std::size_t raster_bytes;  // bytes of raster kept
        int failing_row;           // 1-based, as the message counts
    };
    for (Cut cut : {Cut{0, 1}, Cut{5, 1}, Cut{row_bytes + 1, 2}, Cut{2 * row_bytes, 3},
                    Cut{5 * row_bytes + 11, 6}, Cut{8 * row_bytes - 1, 8}}) {
        SCOPED_TRACE(cut.raster_bytes);
        const std::string bytes = full.substr(0, header.size() + cut.raster_bytes);
        Result result = run({}, bytes, fed(Feed::kPipe));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "edgefilter: premature end of file in standard input at row " +
                                  std::to_string(cut.failing_row) + " of 8\n");
        // Output row r is written once input row r + 1 is in; row 0 needs two.
        const int rows_out = cut.failing_row >= 3 ? cut.failing_row - 2 : 0;
        EXPECT_EQ(result.out, header + out_rows.substr(0, static_cast<std::size_t>(rows_out) * row_bytes));
    }
}

TEST(Filter, TruncatedPlainRasterSaysWhichSample) {
    Result result = run({}, "P2\n3 3\n255\n1 2 3\n4 5", fed(Feed::kPipe));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "edgefilter: premature end of file in standard input at row 2 of 3, "
              "sample 3 of 3\n");
    EXPECT_EQ(result.out, "P5\n3 3\n255\n");
}

// A regular file too short for one row is refused before rows are allocated:
// a tiny file that announces a huge image fails fast, with little memory.
TEST(Filter, TinyFileAnnouncingHugeImageFailsFast) {
    if (!testing_run::kAddressLimitWorks) GTEST_SKIP() << testing_run::kNoAddressLimit;
    const long limit = 256L << 20;
    for (const std::string header : {"P5\n2147483647 2147483647\n255\n",
                                     "P5\n100000000 3\n65535\n", "P2\n2000000000 5\n9\n"}) {
        const std::string path = temp_file("huge.pgm", header + "abcdefgh");
        Result result = run({path}, "", fed(Feed::kNone).limit_address_space(limit));
        EXPECT_EQ(result.status, 1) << header;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("premature end of file in '" + path + "' at row 1 of"),
                  std::string::npos)
            << result.err;
    }
}

// From a pipe the size is unknown: the rows cannot be had, and that is said.
TEST(Filter, HugeWidthFromPipeRunsOutOfMemoryClearly) {
    if (!testing_run::kAddressLimitWorks) GTEST_SKIP() << testing_run::kNoAddressLimit;
    Result result = run({}, "P5\n2000000000 3\n255\nabc",
                        fed(Feed::kPipe).limit_address_space(256L << 20));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("edgefilter: out of memory", 0), 0u) << result.err;
}

TEST(Filter, FullDiskIsAFailure) {
    if (!testing_run::kPosixProcesses) GTEST_SKIP() << testing_run::kNoPosixProcesses;
    for (int cols : {5, 3000}) {
        Image in = random_image(cols, 300, 255, 255, 2);
        Result result =
            run({}, encode(in, false), fed(Feed::kFile).write_stdout_to("/dev/full"));
        EXPECT_EQ(result.status, 1) << cols;
        EXPECT_EQ(result.err, "edgefilter: error writing standard output: No space left on device\n");
    }
}

TEST(Filter, ClosedStandardOutputIsAFailure) {
    if (!testing_run::kPosixProcesses) GTEST_SKIP() << testing_run::kNoPosixProcesses;
    Image in = random_image(5, 5, 255, 255, 2);
    Options options;
    options.close_stdout = true;
    Result result = run({}, encode(in, false), options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "edgefilter: error writing standard output: Bad file descriptor\n");
}

TEST(Filter, ReadErrorIsNotTruncation) {
    if (!testing_run::kPosixProcesses) GTEST_SKIP() << testing_run::kNoPosixProcesses;
    Options options;
    options.feed = Feed::kPath;
    options.stdin_path = "/tmp";
    Result result = run({}, "", options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "edgefilter: error reading standard input: Is a directory\n");
}

#ifndef _WIN32  // the conversation is over POSIX pipes and poll
// The program on two pipes held by the test, which writes the input a piece
// at a time and watches what comes out before it writes more.
class Conversation {
public:
    explicit Conversation(const std::vector<std::string>& args) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        (void)signal(SIGPIPE, SIG_IGN);  // the test survives a child that stops reading
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            (void)signal(SIGPIPE, SIG_DFL);
            std::vector<char*> argv = testing_run::program_argv(args);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }

    ~Conversation() {
        close_input();
        close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void send(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;  // the program has gone: the caller sees it
            done += static_cast<std::size_t>(n);
        }
    }

    // What comes out until n bytes have or the time is up, whichever is first.
    std::string receive(std::size_t n, std::chrono::milliseconds timeout = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string got;
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{from_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[65536];
            const ssize_t r = read(from_, buffer, std::min(sizeof buffer, n - got.size()));
            if (r <= 0) break;
            got.append(buffer, static_cast<std::size_t>(r));
        }
        return got;
    }

    void close_input() {
        if (to_ >= 0) close(to_);
        to_ = -1;
    }

    // The exit status once the program has ended, -1 for a signal, or -2
    // if it is still running when the time is up (it is killed then).
    int wait(std::chrono::milliseconds timeout = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -2;  // killed on destruction
            usleep(1000);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Far longer than the program needs, even sanitized on a busy machine;
    // a program that waits for input it does not need fails, not hangs.
    static constexpr std::chrono::milliseconds kPatience{10000};

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

// Where each row of a PGM file ends: after its last byte, or for plain rows
// after the whitespace byte that follows its last sample.
std::vector<std::size_t> row_ends(const std::string& pgm, const Image& shape, bool plain) {
    std::vector<std::size_t> ends;
    std::size_t at = testing_pgm::header(shape, plain).size();
    const auto cols = static_cast<std::size_t>(shape.cols);
    for (int r = 0; r < shape.rows; ++r) {
        if (!plain) at += cols * (shape.maxval > 255 ? 2 : 1);
        for (std::size_t c = 0; plain && c < cols; ++c) {
            at = pgm.find_first_of(" \n", pgm.find_first_not_of(" \n", at)) + 1;
        }
        ends.push_back(at);
    }
    return ends;
}
#endif

// A pipe written one row at a time, each only once the output so far has
// come: output row r arrives once input row r + 1 is in, before row r + 2
// is sent, whether the rows are raw or plain and however the output is
// written. The writer's pauses are the waits for output.
TEST(Filter, PipeGivesEachOutputRowBeforeTheNextInputRow) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    for (bool plain_in : {false, true}) {
        for (bool plain_out : {false, true}) {
            SCOPED_TRACE(testing::Message() << (plain_in ? "plain" : "raw") << " input, "
                                            << (plain_out ? "plain" : "raw") << " output");
            const Image in = random_image(1000, 8, 255, 255, plain_in ? 31 : 32);
            const std::string input = encode(in, plain_in);
            const std::vector<std::string> args =
                plain_out ? std::vector<std::string>{"--plain"} : std::vector<std::string>{};
            const Result whole = run(args, input);
            ASSERT_EQ(whole.status, 0) << whole.err;
            const std::vector<std::size_t> ends = row_ends(input, in, plain_in);
            const std::vector<std::size_t> out_ends = row_ends(whole.out, in, plain_out);
            ASSERT_EQ(out_ends.back(), whole.out.size());

            Conversation program(args);
            std::string out;
            std::size_t sent = 0;
            for (int r = 0; r < in.rows; ++r) {
                const auto row = static_cast<std::size_t>(r);
                program.send(input.substr(sent, ends[row] - sent));
                sent = ends[row];
                if (r == 0) continue;
                // Input row r is in: output row r - 1 is due.
                const std::size_t due = out_ends[row - 1];
                out += program.receive(due - out.size());
                ASSERT_EQ(out.size(), due) << "output row " << r - 1 << " missing after input row " << r;
            }
            out += program.receive(whole.out.size() - out.size());
            program.close_input();
            EXPECT_EQ(program.wait(), 0);
            EXPECT_TRUE(out == whole.out) << out.size() << " bytes of " << whole.out.size();
        }
    }
#endif
}

// A complete image on a pipe that stays open: its whole output comes at
// once, as the program needs nothing more (a caller that writes an image
// and waits for the edges before it closes its end must not hang).
TEST(Filter, CompleteImageOnAnOpenPipeIsAnsweredAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "raw");
        const Image in = random_image(64, 48, 65535, 65535, 33);
        const std::string input = encode(in, plain);
        const Result whole = run({}, input);
        ASSERT_EQ(whole.status, 0) << whole.err;
        Conversation program({});
        program.send(input);
        const std::string out = program.receive(whole.out.size());
        EXPECT_TRUE(out == whole.out) << out.size() << " bytes of " << whole.out.size();
        EXPECT_EQ(program.wait(), 0);  // ended while its input is still open
    }
#endif
}

// A file that shrinks while it is read is a truncated file: the program
// ends with status 1, after the rows it had written. The program blocks on
// its output pipe early on; the file is cut then. (hostile_test has the
// cases where it is cut behind the bytes read.)
TEST(Filter, FileThatShrinksWhileReadIsTruncation) {
#if defined(_WIN32) || defined(EDGEFILTER_SANITIZED) || defined(EDGEFILTER_EMULATED)
    GTEST_SKIP() << "not run here: a file that shrinks while read needs a native POSIX run "
                    "without sanitizers (they and emulators keep its fault for themselves)";
#else
    const int cols = 4000, rows = 4000;
    std::string input = "P5\n4000 4000\n255\n";
    for (int r = 0; r < rows; ++r) input.append(static_cast<std::size_t>(cols), static_cast<char>(r * 7));
    const std::string path = temp_file("shrinking.pgm", input);
    Conversation program({path});
    const std::string first = program.receive(std::size_t{64} * 1024);
    ASSERT_EQ(first.size(), 64u * 1024) << "no output";
    ASSERT_EQ(truncate(path.c_str(), 400000), 0);
    const std::string rest = program.receive(input.size());
    EXPECT_EQ(program.wait(), 1);
    EXPECT_LT(first.size() + rest.size(), input.size());
#endif
}

// From a pipe, what a plain image's reader took past the image cannot be
// given back: the run still succeeds, and says how many bytes the next
// reader lost. Whitespace is no loss, and a raw raster or a file loses
// nothing. Each input is one write of less than a pipe's atomic size, so
// the read past the header takes all of it.
TEST(Filter, BytesReadPastTheImageOnAPipeAreNamed) {
    const std::string plain = "P2 3 3 255\n1 2 3\n4 5 6\n7 8 9\n";
    const std::string raw = "P5 3 3 255\n123456789";
    const std::string lost = " bytes after the image in standard input were read with it and "
                             "are lost to the next reader\n";
    struct Case {
        std::string input;
        Feed feed;
        std::string err;
    };
    const Case cases[] = {
        {plain + raw, Feed::kPipe, "edgefilter: warning: 20" + lost},
        {plain + plain, Feed::kPipe, "edgefilter: warning: 29" + lost},
        {"P2 3 3 255\n1 2 3\n4 5 6\n7 8 9 P5", Feed::kPipe, "edgefilter: warning: 2" + lost},
        {plain + "\n\n \t\r\n", Feed::kPipe, ""},
        {raw + raw, Feed::kPipe, ""},
        {plain + raw, Feed::kFile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Result result = run({}, c.input, fed(c.feed));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out.substr(0, 2), "P5");
    }
}

}  // namespace

// --output=FILE: FILE is the whole edge image or untouched, whatever ends
// the run; devices are written in place; and no raw image goes to a
// terminal.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/not_run.h"
#include "support/pgm.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_pgm::encode;
using testing_pgm::random_image;
using testing_run::Feed;
using testing_run::Options;
using testing_run::Result;
using testing_run::run;

const std::string kOld = "the old bytes of FILE\n";

// A new empty folder for one test, so that what a run leaves in it is seen.
std::string folder(const std::string& name) {
    const std::string path = testing_run::temp_dir() + "/" + name;
    fs::remove_all(fs::u8path(path));
    fs::create_directory(fs::u8path(path));
    return path;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(path))) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string write_file(const std::string& path, const std::string& content) {
    std::ofstream(fs::u8path(path), std::ios::binary) << content;
    return path;
}

// An image and the program's output for it on standard output.
struct Case {
    std::string input = encode(random_image(37, 23, 255, 255, 7), false);
    std::string edges = run({}, input).out;
};
const Case& image() {
    static const Case c;
    return c;
}

#ifndef _WIN32
bool running_as_root() { return geteuid() == 0; }
#endif

TEST(Output, EveryFormOfTheOptionWritesFile) {
    const std::string dir = folder("forms");
    const std::string file = dir + "/edges.pgm";
    const std::string in = testing_run::temp_file("forms.pgm", image().input);
    const std::vector<std::vector<std::string>> forms = {
        {"-o", file, in},
        {"-o" + file, in},
        {"--output=" + file, in},
        {"--output", file, in},
        {"--out=" + file, in},
        {in, "-o", file},  // options after operands, as GNU tools take them
        {"-o", dir + "/first.pgm", "-o", file, in},  // the last one counts
        {"-o", file, "--", in},
        {"-o", file},  // standard input
    };
    for (const auto& args : forms) {
        SCOPED_TRACE(args.front() + " " + args.back());
        fs::remove(fs::u8path(file));
        const Result result = run(args, image().input);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(testing_run::read_file(file), image().edges);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"edges.pgm"});
    }
}

TEST(Output, DashIsStandardOutput) {
    const std::string dir = folder("dash");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "-"}, {"-o", dir + "/x.pgm", "--output=-"}}) {
        const Result result = run(args, image().input);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, image().edges);
        EXPECT_TRUE(names_in(dir).empty());
    }
}

TEST(Output, ExistingFileIsReplaced) {
    const std::string dir = folder("replace");
    const std::string file = write_file(dir + "/edges.pgm", kOld);
    const Result result = run({"-o", file}, image().input);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing_run::read_file(file), image().edges);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"edges.pgm"});
}

// Whatever fails, a FILE that existed keeps its bytes, one that did not is
// not made, and no temporary is left.
TEST(Output, FailureLeavesFileAsItWas) {
    const std::string good = image().input;
    struct Failure {
        const char* what;
        std::vector<std::string> args;  // after -o FILE
        std::string input;
        int status;
    };
    const std::string missing = testing_run::temp_dir() + "/no such input.pgm";
    const std::vector<Failure> failures = {
        {"bad input", {}, "P6\n3 3\n255\n123456789", 1},
        {"cut input", {}, good.substr(0, good.size() - 40), 1},
        {"empty input", {}, "", 2},
        {"image too small", {}, "P5 2 2 255\n\1\2\3\4", 1},
        {"missing input", {missing}, good, 1},
        {"extra operand", {"-", "-"}, good, 1},
        {"unknown option", {"--frobnicate"}, good, 1},
        {"help", {"--help"}, good, 0},
        {"version", {"--version"}, good, 0},
    };
    for (const bool existed : {true, false}) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(failure.what) + (existed ? ", FILE existed" : ""));
            const std::string dir = folder("failure");
            const std::string file = dir + "/edges.pgm";
            if (existed) write_file(file, kOld);
            std::vector<std::string> args = {"-o", file};
            args.insert(args.end(), failure.args.begin(), failure.args.end());
            const Result result = run(args, failure.input, testing_run::fed(Feed::kPipe));
            EXPECT_EQ(result.status, failure.status) << result.err;
            // The message is the one standard output would get.
            std::vector<std::string> plain_args = failure.args;
            const Result plain = run(plain_args, failure.input, testing_run::fed(Feed::kPipe));
            EXPECT_EQ(result.err, plain.err);
            if (failure.status != 0) {
                EXPECT_EQ(result.out, "");
            }
            EXPECT_EQ(names_in(dir),
                      existed ? std::vector<std::string>{"edges.pgm"} : std::vector<std::string>{});
            if (existed) {
                EXPECT_EQ(testing_run::read_file(file), kOld);
            }
        }
    }
}

// Refused before the input is opened: the message is about FILE, though
// the input does not exist either.
TEST(Output, UnwritableDestinationIsRefusedFirst) {
    const std::string dir = folder("refused");
    const std::string missing = dir + "/no such input.pgm";
    struct Refusal {
        std::string file;
        std::string reason;
    };
    const std::vector<Refusal> refusals = {
        {dir, "Is a directory"},
        {dir + "/new/", "Is a directory"},
        {dir + "/no folder/edges.pgm", "No such file or directory"},
        {"", "No such file or directory"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.file);
        const Result result = run({"--output=" + refusal.file, missing});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "edgefilter: cannot write '" + refusal.file + "': " +
                                  refusal.reason + "\n");
        EXPECT_TRUE(names_in(dir).empty());
    }
}

TEST(Output, InputItselfIsReplacedByItsEdges) {
    const std::string dir = folder("same");
    const std::string file = write_file(dir + "/photo.pgm", image().input);
    const Result result = run({"-o", file, file});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing_run::read_file(file), image().edges);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"photo.pgm"});
}

// The temporary's name does not grow with FILE's: any name the file system
// takes works, up to 255 bytes.
TEST(Output, LongestNamesWork) {
#ifdef _WIN32
    GTEST_SKIP() << testing_skip::not_run_here(
        "output names of 249 to 255 bytes", "paths of over 260 characters, which Windows lacks");
#endif
    for (const std::size_t length : {249u, 250u, 254u, 255u}) {
        const std::string dir = folder("long");
        const std::string name = std::string(length - 4, 'b') + ".pgm";
        const Result result = run({"-o", dir + "/" + name}, image().input);
        ASSERT_EQ(result.status, 0) << length << ": " << result.err;
        EXPECT_EQ(testing_run::read_file(dir + "/" + name), image().edges);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{name});
    }
}

#ifndef _WIN32

// A size limit is a failed write, cleaned up, not a death by SIGXFSZ.
TEST(Output, FullDiskLeavesFileAsItWas) {
    if (testing_run::kEmulated) {
        GTEST_SKIP() << testing_skip::not_run_here(
            "a file size limit", "a run without an emulator, which the limit would bind too");
    }
    const std::string big = encode(random_image(3000, 300, 255, 255, 3), false);
    for (const bool existed : {true, false}) {
        const std::string dir = folder("full");
        const std::string file = dir + "/edges.pgm";
        if (existed) write_file(file, kOld);
        Options options;
        options.file_size_limit = 100000;
        const Result result = run({"-o", file}, big, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "edgefilter: error writing '" + file + "': File too large\n");
        EXPECT_EQ(names_in(dir),
                  existed ? std::vector<std::string>{"edges.pgm"} : std::vector<std::string>{});
        if (existed) {
            EXPECT_EQ(testing_run::read_file(file), kOld);
        }
    }
}

#endif  // !_WIN32

// The null device is written in place, on every platform: no temporary is
// made for it, and it stays a device.
TEST(Output, NullDeviceIsWrittenInPlace) {
#ifdef _WIN32
    const std::string null = "NUL";
#else
    const std::string null = "/dev/null";
#endif
    const Result result = run({"-o", null}, image().input);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        EXPECT_NE(entry.path().filename().u8string().rfind(".edgefilter-", 0), 0u);
    }
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
#endif
}

#ifndef _WIN32

// With standard output closed, the input is not opened in its place.
TEST(Output, ClosedStandardOutputChangesNothing) {
    const std::string dir = folder("closed");
    const std::string in = testing_run::temp_file("closed.pgm", image().input);
    Options options;
    options.close_stdout = true;
    const Result result = run({"-o", dir + "/edges.pgm", in}, "", options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing_run::read_file(dir + "/edges.pgm"), image().edges);
}

// A device is written as `>` writes it, never renamed over.
TEST(Output, DevicesAreWrittenInPlace) {
    const Result full = run({"-o", "/dev/full"}, image().input);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "edgefilter: error writing '/dev/full': No space left on device\n");

    // /dev/stdout is standard output's file, written and not replaced.
    const std::string dir = folder("stdout");
    const std::string file = dir + "/out.pgm";
    const Result through =
        run({"-o", "/dev/stdout"}, image().input, Options().write_stdout_to(file));
    EXPECT_EQ(through.status, 0) << through.err;
    EXPECT_EQ(testing_run::read_file(file), image().edges);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.pgm"});
}

TEST(Output, FifoIsWrittenInPlace) {
    const std::string dir = folder("fifo");
    const std::string fifo = dir + "/edges.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = testing_run::read_file(fifo); });
    const Result result = run({"-o", fifo}, image().input);
    reader.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(got, image().edges);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"edges.fifo"});
}

// A symbolic link stays; the file it finally names is replaced, by a
// temporary made beside that file.
TEST(Output, SymbolicLinkKeepsPointingAtTheNewFile) {
    const std::string dir = folder("link");
    fs::create_directory(dir + "/store");
    write_file(dir + "/store/edges.pgm", kOld);
    fs::create_symlink("edges.pgm", dir + "/store/middle");
    fs::create_symlink("store/middle", dir + "/edges.pgm");
    fs::create_symlink("store/new.pgm", dir + "/dangling");
    for (const char* link : {"edges.pgm", "dangling"}) {
        const Result result = run({"-o", dir + "/" + link}, image().input);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(dir + "/" + link));
        EXPECT_EQ(testing_run::read_file(dir + "/" + link), image().edges);
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling", "edges.pgm", "store"}));
    EXPECT_EQ(names_in(dir + "/store"),
              (std::vector<std::string>{"edges.pgm", "middle", "new.pgm"}));
}

// A new FILE gets 0666 less the umask; an existing one keeps its mode;
// other hard links to it keep the old bytes.
TEST(Output, ModesAndLinks) {
    const std::string dir = folder("modes");
    const mode_t old_mask = umask(027);
    const Result made = run({"-o", dir + "/new.pgm"}, image().input);
    umask(old_mask);
    ASSERT_EQ(made.status, 0) << made.err;
    struct stat info {};
    ASSERT_EQ(stat((dir + "/new.pgm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const std::string file = write_file(dir + "/old.pgm", kOld);
    ASSERT_EQ(chmod(file.c_str(), 0604), 0);
    ASSERT_EQ(link(file.c_str(), (dir + "/other link").c_str()), 0);
    const Result replaced = run({"-o", file}, image().input);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(testing_run::read_file(file), image().edges);
    EXPECT_EQ(testing_run::read_file(dir + "/other link"), kOld);
}

// What the user may not write is refused as `>` refuses it, before the
// input is read. Root may write anything: there, nothing to see.
TEST(Output, WhatTheUserMayNotWriteIsRefused) {
    if (running_as_root()) {
        GTEST_SKIP() << testing_skip::not_run_here(
            "a FILE or folder the user may not write",
            "a user other than root, whom access checks let write anything");
    }
    const std::string dir = folder("unwritable");
    const std::string file = write_file(dir + "/edges.pgm", kOld);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    const Result kept = run({"-o", file}, image().input);
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err, "edgefilter: cannot write '" + file + "': Permission denied\n");
    EXPECT_EQ(testing_run::read_file(file), kOld);

    fs::create_directory(dir + "/locked");
    ASSERT_EQ(chmod((dir + "/locked").c_str(), 0555), 0);
    const Result locked = run({"-o", dir + "/locked/edges.pgm"}, image().input);
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err,
              "edgefilter: cannot write '" + dir + "/locked/edges.pgm': Permission denied\n");
    EXPECT_TRUE(names_in(dir + "/locked").empty());
}

// The program started with standard input a pipe that the test feeds,
// standard output /dev/null and standard error the file err; with SIGHUP
// ignored, as nohup starts a program, if asked.
struct Started {
    pid_t pid = -1;
    int feed = -1;
};
Started start(const std::vector<std::string>& args, const std::string& err = "/dev/null",
              bool ignore_hangup = false) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe");
    signal(SIGPIPE, SIG_IGN);
    Started started;
    started.pid = fork();
    if (started.pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        dup2(open("/dev/null", O_WRONLY), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        if (ignore_hangup) signal(SIGHUP, SIG_IGN);
        std::vector<char*> argv = testing_run::program_argv(args);
        execv(testing_run::launch().front().c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    started.feed = in[1];
    return started;
}

// The names in dir once there are n of them, or after 20 s.
std::vector<std::string> wait_for_names(const std::string& dir, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (names_in(dir).size() < n && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return names_in(dir);
}

// A run killed while it writes: by the signals that end a run from
// outside, the temporary goes and FILE keeps its bytes; by SIGKILL, FILE
// keeps them and at most the temporary is left.
TEST(Output, KilledRunLeavesFileAsItWas) {
    const testing_pgm::Image in = random_image(400, 300, 255, 255, 9);
    const std::string bytes = encode(in, false);
    const std::size_t half = bytes.size() / 2;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        const std::string dir = folder("killed");
        const std::string file = write_file(dir + "/edges.pgm", kOld);
        Started run = start({"-o", file});
        ASSERT_EQ(write(run.feed, bytes.data(), half), static_cast<ssize_t>(half));
        // The temporary is made once the header is read: wait for it.
        const std::vector<std::string> during = wait_for_names(dir, 2);
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during.front().rfind(".edgefilter-", 0), 0u);
        EXPECT_EQ(during.front().size(), std::string(".edgefilter-XXXXXX").size());
        kill(run.pid, signal_number);
        int status = 0;
        waitpid(run.pid, &status, 0);
        close(run.feed);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(testing_run::read_file(file), kOld);
        if (signal_number != SIGKILL) {
            EXPECT_EQ(names_in(dir), std::vector<std::string>{"edges.pgm"});
        }
    }
}

// Under nohup, a hang-up changes nothing: the run goes on and FILE is the
// whole image.
TEST(Output, IgnoredHangupStaysIgnored) {
    const std::string dir = folder("nohup");
    const std::string file = dir + "/edges.pgm";
    Started started = start({"-o", file}, "/dev/null", true);
    const std::string& bytes = image().input;
    ASSERT_EQ(write(started.feed, bytes.data(), 100), 100);
    ASSERT_EQ(wait_for_names(dir, 1).size(), 1u);
    kill(started.pid, SIGHUP);
    const std::size_t rest = bytes.size() - 100;
    ASSERT_EQ(write(started.feed, bytes.data() + 100, rest), static_cast<ssize_t>(rest));
    close(started.feed);
    int status = 0;
    waitpid(started.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testing_run::read_file(file), image().edges);
}

// A FILE that can no longer be replaced when the image is complete (here
// a directory made in its place meanwhile): the failed rename is named with
// FILE and the reason, and the temporary goes.
TEST(Output, FailedRenameIsNamed) {
    const std::string dir = folder("rename");
    const std::string file = dir + "/edges.pgm";
    const std::string err = testing_run::temp_dir() + "/rename.err";
    Started started = start({"-o", file}, err);
    const std::string& bytes = image().input;
    const std::size_t header = testing_pgm::header(testing_pgm::decode(bytes), false).size();
    ASSERT_EQ(write(started.feed, bytes.data(), header + 40), static_cast<ssize_t>(header + 40));
    ASSERT_EQ(wait_for_names(dir, 1).size(), 1u);
    fs::create_directory(file);
    write_file(file + "/inside", kOld);
    const std::size_t rest = bytes.size() - header - 40;
    ASSERT_EQ(write(started.feed, bytes.data() + header + 40, rest), static_cast<ssize_t>(rest));
    close(started.feed);
    int status = 0;
    waitpid(started.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testing_run::read_file(err), "edgefilter: cannot rename the finished image to '" +
                                               file + "': Is a directory\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"edges.pgm"});
    EXPECT_EQ(names_in(file), std::vector<std::string>{"inside"});
}

// A pseudo-terminal whose other end the test holds open, so that what the
// program writes to it stays readable after the program ends.
struct Terminal {
    int master = -1;
    int slave = -1;
    std::string name;
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            throw std::runtime_error("posix_openpt");
        }
        name = ptsname(master);
        slave = open(name.c_str(), O_RDWR | O_NOCTTY);
        (void)fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Terminal() {
        close(slave);
        close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // What the program wrote, with the terminal's CR before each LF taken out.
    std::string written() const {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(master, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        std::string bare;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) bare += text[i];
        }
        return bare;
    }
};

// Runs the program with standard output the terminal, standard input a
// file holding input and standard error captured.
Result run_on(const Terminal& terminal, const std::vector<std::string>& args,
              const std::string& input) {
    const std::string in = testing_run::temp_file("terminal.in", input);
    const std::string err = testing_run::temp_dir() + "/terminal.err";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(in.c_str(), O_RDONLY), 0);
        dup2(terminal.slave, 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<char*> argv = testing_run::program_argv(args);
        execv(testing_run::launch().front().c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = terminal.written();
    result.err = testing_run::read_file(err);
    return result;
}

std::string terminal_refusal(const std::string& where) {
    return "edgefilter: " + where + " is a terminal, which a raw image would garble: redirect it "
           "(> edges.pgm), or use --output=FILE, or --plain for text\n";
}

// A raw image's bytes are commands to a terminal: none is written there.
TEST(Terminal, RawImageIsRefused) {
    const Terminal terminal;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-o", "-"}}) {
        const Result result = run_on(terminal, args, image().input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, terminal_refusal("standard output"));
        EXPECT_EQ(result.out, "");
    }
    const Result named = run({"-o", terminal.name}, image().input);
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, terminal_refusal("'" + terminal.name + "'"));
    EXPECT_EQ(terminal.written(), "");
}

// Text goes to a terminal as before: a plain image, help, version, and
// every failure that comes before the image.
TEST(Terminal, TextIsWrittenAsBefore) {
    const Terminal terminal;
    const Result plain = run_on(terminal, {"--plain"}, image().input);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, run({"--plain"}, image().input).out);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--version"}, {"--frobnicate"}, {"-", "-"},
          {"no such file.pgm"}}) {
        SCOPED_TRACE(args.front());
        const Result on_terminal = run_on(terminal, args, image().input);
        const Result on_file = run(args, image().input);
        EXPECT_EQ(on_terminal.status, on_file.status);
        EXPECT_EQ(on_terminal.out, on_file.out);
        EXPECT_EQ(on_terminal.err, on_file.err);
    }
    for (const std::string& input : {std::string("P5 2 2 255\n\1\2\3\4"), std::string("junk")}) {
        const Result on_terminal = run_on(terminal, {}, input);
        EXPECT_EQ(on_terminal.status, 1);
        EXPECT_EQ(on_terminal.err, run({}, input).err);
    }
}

#endif  // !_WIN32

}  // namespace

#include "run.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "launch.h"

namespace testing_run {
namespace {

const std::string& temp_dir() {
    static const std::string dir = [] {
        std::string pattern = "/tmp/edgefilter-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        static const std::string removed_at_exit = pattern;
        std::atexit([] { std::filesystem::remove_all(removed_at_exit); });
        return pattern;
    }();
    return dir;
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) return;  // the child stopped reading: fine
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

// The command line that starts the program: the emulator's, if any, then
// the program's path.
const std::vector<std::string>& launch() {
    static const std::vector<std::string> words = EDGEFILTER_LAUNCH;
    return words;
}

const std::string& program() { return launch().back(); }

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string temp_file(const std::string& name, const std::string& content) {
    std::string path = temp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

Result run(const std::vector<std::string>& args, const std::string& input,
           const Options& options) {
    static int counter = 0;
    const std::string base = "run" + std::to_string(counter++);
    const std::string in_path =
        temp_file(base + ".in", options.feed == Feed::kFile ? input : "");
    const std::string out_path = temp_dir() + "/" + base + ".out";
    const std::string err_path = temp_dir() + "/" + base + ".err";

    int pipe_fds[2] = {-1, -1};
    const bool piped = options.feed == Feed::kPipe || options.feed == Feed::kChunks;
    if (piped && pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    int out_fds[2] = {-1, -1};
    const bool out_piped = options.stdout_pipe_keep >= 0;
    if (out_piped && pipe(out_fds) != 0) throw std::runtime_error("pipe");
    signal(SIGPIPE, SIG_IGN);  // the test survives a child that stops reading

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // The program gets the default disposition unless asked otherwise.
        signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        int in = -1;
        if (piped) {
            in = pipe_fds[0];
            close(pipe_fds[1]);
        } else {
            const std::string& path = options.feed == Feed::kFile   ? in_path
                                      : options.feed == Feed::kPath ? options.stdin_path
                                                                    : std::string("/dev/null");
            in = open(path.c_str(), O_RDONLY);
        }
        dup2(in, 0);
        if (out_piped) {
            dup2(out_fds[1], 1);
            close(out_fds[0]);
            close(out_fds[1]);
        } else if (!options.close_stdout) {
            const std::string& path =
                options.stdout_path.empty() ? out_path : options.stdout_path;
            int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
        }
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        if (options.close_stdout) close(1);  // last, so no file lands on fd 1
        if (options.close_stdin) close(0);
        if (options.address_space_limit > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max =
                static_cast<rlim_t>(options.address_space_limit);
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv;
        for (const auto& w : launch()) argv.push_back(const_cast<char*>(w.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (options.empty_argv) argv.assign(1, nullptr);
        execv(launch().front().c_str(), argv.data());
        _exit(127);
    }
    if (piped) {
        close(pipe_fds[0]);
        std::size_t step = options.feed == Feed::kChunks ? options.chunk_size : input.size();
        for (std::size_t i = 0; i < input.size(); i += step) {
            write_all(pipe_fds[1], input.data() + i, std::min(step, input.size() - i));
            if (options.feed == Feed::kChunks) sched_yield();  // let the reader see pieces
        }
        close(pipe_fds[1]);
    }
    std::string piped_out;
    if (out_piped) {
        close(out_fds[1]);
        const auto keep = static_cast<std::size_t>(options.stdout_pipe_keep);
        char buffer[4096];
        while (piped_out.size() < keep) {
            ssize_t n = read(out_fds[0], buffer, std::min(sizeof buffer, keep - piped_out.size()));
            if (n <= 0) break;
            piped_out.append(buffer, static_cast<std::size_t>(n));
        }
        close(out_fds[0]);
    }
    int wstatus = 0;
    rusage usage{};
    wait4(pid, &wstatus, 0, &usage);
    Result result;
    result.max_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    if (out_piped) {
        result.out = piped_out;
    } else if (options.stdout_path.empty() && !options.close_stdout) {
        result.out = read_file(out_path);
    }
    result.err = read_file(err_path);
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

}  // namespace testing_run

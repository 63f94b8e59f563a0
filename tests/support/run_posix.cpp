// Runs the program in a child process: fork, then the descriptors, signal
// disposition and limits the options ask for, then exec.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "run.h"

namespace testing_run {
namespace {

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) return;  // the child stopped reading: fine
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The files of one run in the temporary directory.
struct RunFiles {
    std::string in, out, err;
};

// The ends of the pipes a run uses; -1 where it uses none.
struct Pipes {
    int in[2] = {-1, -1};   // the child's standard input
    int out[2] = {-1, -1};  // the child's standard output
};

bool piped_input(const Options& options) {
    return options.feed == Feed::kPipe || options.feed == Feed::kChunks;
}

void open_pipes(const Options& options, Pipes& pipes) {
    if (piped_input(options) && pipe(pipes.in) != 0) throw std::runtime_error("pipe");
    if (options.stdout_pipe_keep >= 0 && pipe(pipes.out) != 0) {
        throw std::runtime_error("pipe");
    }
}

// In the child: standard input, output and error as the options say.
void redirect(const Options& options, const RunFiles& files, const Pipes& pipes) {
    int in = -1;
    if (piped_input(options)) {
        in = pipes.in[0];
        close(pipes.in[1]);
    } else {
        const std::string& path = options.feed == Feed::kFile   ? files.in
                                  : options.feed == Feed::kPath ? options.stdin_path
                                                                : std::string("/dev/null");
        in = open(path.c_str(), O_RDONLY);
    }
    dup2(in, 0);
    if (options.stdout_pipe_keep >= 0) {
        dup2(pipes.out[1], 1);
        close(pipes.out[0]);
        close(pipes.out[1]);
    } else if (!options.close_stdout) {
        const std::string& path = options.stdout_path.empty() ? files.out : options.stdout_path;
        dup2(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    }
    dup2(open(files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (options.close_stdout) close(1);  // last, so no file lands on fd 1
    if (options.close_stdin) close(0);
}

// In the child: the limits and signal disposition asked for, then the
// program. Never returns.
[[noreturn]] void start_program(const std::vector<std::string>& args, const Options& options) {
    // The program gets the default disposition unless asked otherwise.
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (options.address_space_limit > 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.address_space_limit);
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.file_size_limit > 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    setenv("LC_ALL", options.locale.c_str(), 1);
    std::vector<char*> argv = program_argv(args);
    if (options.empty_argv) argv.assign(1, nullptr);
    execv(launch().front().c_str(), argv.data());
    _exit(127);
}

// Writes input into the pipe, in one go or in chunks, and closes it.
void feed_pipe(const std::string& input, const Options& options, Pipes& pipes) {
    close(pipes.in[0]);
    const bool chunks = options.feed == Feed::kChunks;
    const std::size_t step = chunks ? options.chunk_size : input.size();
    for (std::size_t i = 0; i < input.size(); i += step) {
        write_all(pipes.in[1], input.data() + i, std::min(step, input.size() - i));
        if (chunks) sched_yield();  // let the reader see pieces
    }
    close(pipes.in[1]);
}

// Reads up to keep bytes of the child's output pipe, then closes it.
std::string read_kept_output(std::size_t keep, Pipes& pipes) {
    close(pipes.out[1]);
    std::string kept;
    char buffer[4096];
    while (kept.size() < keep) {
        ssize_t n = read(pipes.out[0], buffer, std::min(sizeof buffer, keep - kept.size()));
        if (n <= 0) break;
        kept.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipes.out[0]);
    return kept;
}

// Waits for the child: its status or signal, and its peak memory.
Result wait_for(pid_t pid) {
    int wstatus = 0;
    rusage usage{};
    wait4(pid, &wstatus, 0, &usage);
    Result result;
    result.max_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

}  // namespace

Result run(const std::vector<std::string>& args, const std::string& input,
           const Options& options) {
    static int counter = 0;
    const std::string base = "run" + std::to_string(counter++);
    const RunFiles files = {temp_file(base + ".in", options.feed == Feed::kFile ? input : ""),
                            temp_dir() + "/" + base + ".out",
                            temp_dir() + "/" + base + ".err"};
    Pipes pipes;
    open_pipes(options, pipes);
    signal(SIGPIPE, SIG_IGN);  // the test survives a child that stops reading

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        redirect(options, files, pipes);
        start_program(args, options);
    }
    if (piped_input(options)) feed_pipe(input, options, pipes);
    std::string kept;
    if (options.stdout_pipe_keep >= 0) {
        kept = read_kept_output(static_cast<std::size_t>(options.stdout_pipe_keep), pipes);
    }
    Result result = wait_for(pid);
    if (options.stdout_pipe_keep >= 0) {
        result.out = kept;
    } else if (options.stdout_path.empty() && !options.close_stdout) {
        result.out = read_file(files.out);
    }
    result.err = read_file(files.err);
    for (const std::string* path : {&files.in, &files.out, &files.err}) unlink(path->c_str());
    return result;
}

}  // namespace testing_run

// Runs the program in a child process on Windows: CreateProcessW with the
// standard handles the options ask for. Windows has no signals, no closed
// descriptors to start with, no resource limits and no /dev; the options
// for those throw (tests skip first, on kPosixProcesses). /dev/null is NUL.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <stdexcept>

#include "run.h"

namespace testing_run {
namespace {

std::wstring wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 0) throw std::runtime_error("not UTF-8: " + text);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(), size);
    result.pop_back();  // the terminating NUL
    return result;
}

// One argument quoted so that the C runtime's parser gives it back as is:
// backslashes are literal except before a quote.
std::wstring quoted_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text.push_back(c);
    }
    text.append(2 * backslashes, L'\\');  // before the closing quote
    return text + L"\"";
}

// A handle the child inherits, to read or to (over)write the file at path.
HANDLE inherited_file(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(wide(path == "/dev/null" ? "NUL" : path).c_str(),
                              write ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                              write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return file;
}

}  // namespace

Result run(const std::vector<std::string>& args, const std::string& input,
           const Options& options) {
    if (options.close_stdout || options.close_stdin || options.address_space_limit > 0 ||
        options.file_size_limit > 0 || options.stdout_pipe_keep >= 0 || options.ignore_sigpipe ||
        options.empty_argv) {
        throw std::logic_error(kNoPosixProcesses);
    }
    static int counter = 0;
    const std::string base = "run" + std::to_string(counter++);
    const std::string in_path =
        temp_file(base + ".in", options.feed == Feed::kFile ? input : "");
    const std::string out_path = temp_dir() + "/" + base + ".out";
    const std::string err_path = temp_dir() + "/" + base + ".err";

    const bool piped = options.feed == Feed::kPipe || options.feed == Feed::kChunks;
    HANDLE in = nullptr;
    HANDLE pipe_in = nullptr;  // the test's end
    if (piped) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&in, &pipe_in, &inherit, 0)) throw std::runtime_error("CreatePipe");
        SetHandleInformation(pipe_in, HANDLE_FLAG_INHERIT, 0);
    } else {
        in = inherited_file(options.feed == Feed::kFile   ? in_path
                            : options.feed == Feed::kPath ? options.stdin_path
                                                          : std::string("NUL"),
                            false);
    }
    HANDLE out =
        inherited_file(options.stdout_path.empty() ? out_path : options.stdout_path, true);
    HANDLE err = inherited_file(err_path, true);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring command_line = quoted_argument(wide(program()));
    for (const auto& o : program_options()) command_line += L" " + quoted_argument(wide(o));
    for (const auto& a : args) command_line += L" " + quoted_argument(wide(a));
    PROCESS_INFORMATION child{};
    // Under wine on a loaded machine a start fails now and then, after
    // hundreds of good ones; a few tries with a pause tell that apart from
    // a program that cannot start, whose error code is then reported.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 1; attempt <= 5 && !started; ++attempt) {
        started = CreateProcessW(wide(program()).c_str(), command_line.data(), nullptr, nullptr,
                                 TRUE, 0, nullptr, nullptr, &startup, &child);
        if (!started) {
            error = GetLastError();
            Sleep(200 * static_cast<DWORD>(attempt));
        }
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        throw std::runtime_error("CreateProcessW " + program() + ": error " +
                                 std::to_string(error));
    }

    if (piped) {
        const std::size_t step =
            options.feed == Feed::kChunks ? options.chunk_size : std::max<std::size_t>(input.size(), 1);
        for (std::size_t i = 0; i < input.size(); i += step) {
            const char* data = input.data() + i;
            DWORD left = static_cast<DWORD>(std::min(step, input.size() - i));
            DWORD written = 0;
            bool stopped = false;
            while (left > 0) {
                if (!WriteFile(pipe_in, data, left, &written, nullptr)) {
                    stopped = true;  // the child stopped reading: fine
                    break;
                }
                data += written;
                left -= written;
            }
            if (stopped) break;
            if (options.feed == Feed::kChunks) SwitchToThread();  // let the reader see pieces
        }
        CloseHandle(pipe_in);
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    Result result;
    result.status = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(child.hProcess, &memory, sizeof memory)) {
        result.max_rss_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    if (options.stdout_path.empty()) result.out = read_file(out_path);
    result.err = read_file(err_path);
    DeleteFileW(wide(in_path).c_str());
    DeleteFileW(wide(out_path).c_str());
    DeleteFileW(wide(err_path).c_str());
    return result;
}

}  // namespace testing_run

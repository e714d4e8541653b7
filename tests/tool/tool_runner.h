// Running the hdri-lights binary from a test: arguments, working directory, captured output.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tool_test {

struct ToolRun {
    int exitCode = -1;  // -1 when the tool did not exit normally (a crash)
    std::string out;
    std::string err;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

/// The names of the entries of a directory, sorted; empty when it does not exist.
inline std::vector<std::string> SortedEntries(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A fresh directory that is removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        const unsigned tag = std::random_device{}();
        path_ = std::filesystem::temp_directory_path() /
                ("hdri-lights-test-" + std::to_string(tag) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    /// The names of the entries in the directory, sorted.
    std::vector<std::string> Entries() const { return SortedEntries(path_); }

private:
    std::filesystem::path path_;
};

#if defined(_WIN32)
inline std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

/// One argument as the C runtime's command-line parser reads it back: in double quotes, with
/// the backslashes before a quote (or before the closing quote) doubled.
inline std::wstring QuotedArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    quoted += L'"';
    return quoted;
}

/// A file handle the child process inherits.
inline HANDLE InheritedFile(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Runs the command line in `directory` with the given standard handles; the exit code, or
/// -1 when the program could not start or ended by an exception (0xC0000005 and the like).
inline int RunCommandLine(std::wstring commandLine, const std::wstring& directory, HANDLE in,
                          HANDLE out, HANDLE err) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        directory.c_str(), &startup, &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool exited = GetExitCodeProcess(process.hProcess, &code) && code < 0xC0000000u;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exited ? static_cast<int>(code) : -1;
}
#endif

#if !defined(_WIN32)
/// Starts `argv` (its first entry found on PATH unless it holds a path) in
/// `workingDirectory`, standard input empty, standard output and error into the files named.
/// The caller waits for the child; -1 when none could be started.
inline pid_t StartProgram(std::vector<std::string> argv, const std::string& outPath,
                          const std::string& errPath, const std::string& workingDirectory = ".") {
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    return child;
}
#endif

/// Runs `argv` (UTF-8; its first entry found on PATH unless it holds a path) in
/// `workingDirectory`, standard input empty.
inline ToolRun RunProgram(std::vector<std::string> argv,
                          const std::string& workingDirectory = ".") {
    TempDir capture;
    const std::string outPath = capture / "stdout";
    const std::string errPath = capture / "stderr";
    ToolRun run;
#if defined(_WIN32)
    std::wstring commandLine;
    for (const std::string& argument : argv) {
        commandLine += (commandLine.empty() ? L"" : L" ") + QuotedArgument(WideFromUtf8(argument));
    }
    const HANDLE in = InheritedFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = InheritedFile(WideFromUtf8(outPath), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = InheritedFile(WideFromUtf8(errPath), GENERIC_WRITE, CREATE_ALWAYS);
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        run.exitCode = RunCommandLine(commandLine, WideFromUtf8(workingDirectory), in, out, err);
    }
    for (const HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
#else
    const pid_t child = StartProgram(std::move(argv), outPath, errPath, workingDirectory);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
#endif
    run.out = ReadWholeFile(outPath);
    run.err = ReadWholeFile(errPath);
    return run;
}

/// Runs the tool with `arguments` in `workingDirectory`, standard input empty.
inline ToolRun RunTool(const std::vector<std::string>& arguments,
                       const std::string& workingDirectory = ".") {
    std::vector<std::string> argv = {HDRI_LIGHTS_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, workingDirectory);
}

}  // namespace tool_test

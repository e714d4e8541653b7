// Running the hdri-lights binary from a test: arguments, working directory, captured output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
                ("hdri-lights-test-" + std::to_string(getpid()) + "-" + std::to_string(tag) + "-" +
                 std::to_string(counter++));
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

/// Runs `argv` (its first entry found on PATH unless it holds a '/') in `workingDirectory`,
/// standard input empty.
inline ToolRun RunProgram(std::vector<std::string> argv,
                          const std::string& workingDirectory = ".") {
    TempDir capture;
    const std::string outPath = capture / "stdout";
    const std::string errPath = capture / "stderr";
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    ToolRun run;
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
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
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

/// FNV-1a 64 over the bytes of the R, G and B floats of every pixel, row by row from the
/// top-left, as the reference hashes are made.
inline uint64_t HashRgb(const float* pixels, std::size_t nPixels, int32_t channels) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < nPixels; ++i) {
        const unsigned char* bytes =
            reinterpret_cast<const unsigned char*>(pixels + i * static_cast<std::size_t>(channels));
        for (std::size_t b = 0; b < 3 * sizeof(float); ++b) {
            hash ^= bytes[b];
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

}  // namespace tool_test

// Every checked-in fuzz input, the seeds under fuzz/corpus/ and the minimised findings under
// fuzz/regressions/, through the same entry as its fuzz target; the sanitizer builds turn a
// memory fault in any of them into a failure here too. On POSIX systems each input runs in a
// child process with a time limit, so that a hang or a crash fails its own input instead of
// stopping the whole suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/fuzz/fuzz_entries.h"

#if defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

namespace zok_fuzz {

void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}

}  // namespace zok_fuzz

namespace {

namespace fs = std::filesystem;

/// Far above what any input takes (milliseconds, also under the sanitizers).
constexpr auto kTimeLimit = std::chrono::seconds(20);

std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return files;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && !name.starts_with(".") && name != "README.md") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

/// The entry's fault for the input, or a description of how the run ended otherwise.
std::string RunEntry(zok_fuzz::Entry entry, const std::vector<uint8_t>& bytes) {
#if defined(__unix__)
    int channel[2];
    if (pipe(channel) != 0) {
        return entry(bytes.data(), bytes.size());
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string fault = entry(bytes.data(), bytes.size());
        const ssize_t written = write(channel[1], fault.data(), fault.size());
        _exit(written == static_cast<ssize_t>(fault.size()) ? 0 : 3);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return entry(bytes.data(), bytes.size());
    }
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        close(channel[0]);
        return "hang: no end within " + std::to_string(kTimeLimit.count()) + " s";
    }
    std::string fault;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0) {
        fault.append(buffer, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    if (WIFSIGNALED(status)) {
        return "crash: signal " + std::to_string(WTERMSIG(status));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "crash: exit status " + std::to_string(WEXITSTATUS(status));
    }
    return fault;
#else
    return entry(bytes.data(), bytes.size());
#endif
}

void Replay(const zok_fuzz::Target& target, const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        EXPECT_EQ(RunEntry(target.entry, ReadBytes(file)), "") << file;
    }
}

class FuzzReplay : public testing::TestWithParam<zok_fuzz::Target> {};

TEST_P(FuzzReplay, SeedsRunCleanly) {
    const std::vector<fs::path> seeds =
        InputsIn(fs::path(ZOK_FUZZ_DIR) / "corpus" / GetParam().seeds);
    // An empty folder would mean a wrong path, not a clean run.
    ASSERT_FALSE(seeds.empty()) << "no seeds for " << GetParam().name;
    Replay(GetParam(), seeds);
}

TEST_P(FuzzReplay, RegressionsRunCleanly) {
    Replay(GetParam(), InputsIn(fs::path(ZOK_FUZZ_DIR) / "regressions" / GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(zok_fuzz::kTargets),
                         [](const testing::TestParamInfo<zok_fuzz::Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// hdri-lights end to end: Ctrl-C or SIGTERM at any moment leaves no temporary file behind and
// ends with "interrupted" and 130 / 143; otherwise every output is complete.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "tool_runner.h"

namespace {

using tool_test::ReadWholeFile;
using tool_test::TempDir;

#if !defined(_WIN32)
struct Interrupted {
    int exitCode = -1;
    bool endedBySignal = false;  ///< the signal came before the tool had set up its handlers
    std::string err;
};

/// Starts the tool, sends `signal` after `delay`, and waits for it.
Interrupted RunAndSignal(const std::vector<std::string>& arguments, int signal,
                         std::chrono::milliseconds delay, const std::string& errPath) {
    std::vector<std::string> argv = {HDRI_LIGHTS_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t child = tool_test::StartProgram(argv, "/dev/null", errPath);
    std::this_thread::sleep_for(delay);
    kill(child, signal);
    int status = 0;
    Interrupted result;
    if (waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        result.endedBySignal = WIFSIGNALED(status) && WTERMSIG(status) == signal;
    }
    result.err = ReadWholeFile(errPath);
    return result;
}

#endif

TEST(ToolInterruption, NoTemporaryFileIsLeftWhenASignalComesAtAnyMoment) {
#if defined(_WIN32)
    GTEST_SKIP() << "sends SIGTERM and SIGINT to a running tool; Windows has no such signals "
                    "for one process to send another (Ctrl-C goes to a whole console)";
#else
    TempDir dir;
    // Large enough that writing the outputs takes a noticeable time
    zok_test::ImageRef sky = zok_test::MakeImage(4096, 2048, 3, [](int32_t x, int32_t y) {
        const float glow = (x / 64 + y / 64) % 7 == 0 ? 3.0f : 0.3f;
        return zok_test::Rgb{glow, glow * 0.9f, glow * 0.8f};
    });
    const std::string input = dir / "sky.pfm";
    ASSERT_EQ(sky->WriteToFile(ZOKString("PFM"), ZOKString(input.c_str())), 0);
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);

    int nInterrupted = 0;
    for (const int signal : {SIGTERM, SIGINT}) {
        for (const int delayMs : {150, 350, 550, 800}) {
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            const Interrupted run =
                RunAndSignal({"extract", input, "--output", out + "/p.exr", "--json",
                              out + "/l.json", "--preview", out + "/p.png"},
                             signal, std::chrono::milliseconds(delayMs), dir / "err");
            const std::vector<std::string> entries = tool_test::SortedEntries(out);
            for (const std::string& name : entries) {
                EXPECT_EQ(name.find(".tmp-"), std::string::npos)
                    << "left behind after " << delayMs << " ms: " << name;
            }
            if (run.exitCode == 0 || run.endedBySignal) {
                continue;  // finished before the signal, or the signal came before any work
            }
            ++nInterrupted;
            EXPECT_EQ(run.exitCode, 128 + signal) << run.err;
            EXPECT_NE(run.err.find("hdri-lights: interrupted"), std::string::npos) << run.err;
        }
    }
    EXPECT_GT(nInterrupted, 0) << "no run was interrupted; the image is too small to tell";
#endif
}

}  // namespace

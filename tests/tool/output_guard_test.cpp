// hdri-lights end to end: no output may be the input, another output, a pipe or a device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "../test_support.h"
#include "tool_checks.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::CountLines;
using tool_test::Describe;
using tool_test::ReadWholeFile;
using tool_test::RunTool;
using tool_test::TempDir;
using tool_test::ToolRun;

// Checks that extract and audit refuse an output that would overwrite the input, another output or
// a named pipe, and that a refusal leaves the folder as it was. The first test runs kGuardCases in
// a folder where several names lead to one file and expects exit code 2. The second aims the
// outputs at named pipes and expects exit code 1. Both ask for a single line on stderr and compare
// the folder with a listing taken before the runs.
struct GuardCase {
    const char* what;
    std::vector<std::string> arguments;  // run in a folder holding same.exr, link.exr, hard.exr
    // A part of the expected stderr line, matched anywhere in it.
    std::string message;
    // Marks the rows that need link.exr, so they can be skipped where it could not be made. Other
    // rows leave it out and get false.
    bool throughSymlink = false;
};

const GuardCase kGuardCases[] = {
    {"same path",
     {"extract", "same.exr", "--output", "same.exr"},
     "--output: 'same.exr' is the input file; writing it would destroy the source"},
    {"./ path",
     {"extract", "same.exr", "--output", "./same.exr"},
     "--output: './same.exr' is the input file 'same.exr'"},
    {"through a symlink",
     {"extract", "same.exr", "--output", "link.exr"},
     "'link.exr' is the input",
     true},
    {"symlink as input",
     {"extract", "link.exr", "--output", "same.exr"},
     "'same.exr' is the input",
     true},
    {"hard link", {"extract", "same.exr", "--output", "hard.exr"}, "'hard.exr' is the input"},
    {"JSON over the input",
     {"extract", "same.exr", "--json", "same.exr"},
     "--json: 'same.exr' is the input"},
    {"two outputs colliding",
     {"extract", "same.exr", "--output", "x.exr", "--json", "x.exr"},
     "--output and --json both name 'x.exr'"},
    {"two outputs colliding through ./",
     {"extract", "same.exr", "--json", "p.png", "--preview", "./p.png"},
     "--json and --preview both name './p.png'"},
    {"audit's JSON over the input",
     {"audit", "same.exr", "--json", "same.exr"},
     "--json: 'same.exr' is the input file; writing it would destroy the source"},
    {"audit's JSON through a hard link",
     {"audit", "same.exr", "--json", "hard.exr"},
     "--json: 'hard.exr' is the input"},
};

TEST(ToolGuard, NoOutputMayBeTheInputOrAnotherOutput) {
    TempDir dir;
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", dir / "same.exr");
    std::error_code symlinkError;
    // The target is relative to the link's own folder. Passing an error code keeps a failure from
    // throwing, so the remaining rows still run.
    fs::create_symlink("same.exr", dir / "link.exr", symlinkError);
    fs::create_hard_link(dir / "same.exr", dir / "hard.exr");
    const std::string original = ReadWholeFile(dir / "same.exr");
    // Taken once, after the links are made, and valid for all rows because no run may change the
    // folder.
    const std::vector<std::string> before = dir.Entries();
    for (const GuardCase& c : kGuardCases) {
        if (c.throughSymlink && symlinkError) {
            // Windows gives symbolic links to administrators only (and mingw's libstdc++
            // makes none): the case cannot be set up there.
            std::printf("skipped: %s: cannot make a symbolic link (%s)\n", c.what,
                        symlinkError.message().c_str());
            continue;
        }
        const ToolRun run = RunTool(c.arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, 2) << c.what << "\n" << Describe(run);
        EXPECT_EQ(CountLines(run.err), 1u) << c.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << c.what << ": expected \"" << c.message << "\"\n"
            << Describe(run);
        EXPECT_EQ(dir.Entries(), before) << c.what;
        // EXPECT_TRUE with == keeps a failure from printing the whole binary file, as EXPECT_EQ
        // would.
        EXPECT_TRUE(ReadWholeFile(dir / "same.exr") == original) << c.what;
    }
}

TEST(ToolGuard, NoOutputReplacesAPipeOrADevice) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no named pipes or devices in a folder";
#else
    // An output is written beside its target and renamed over it, which would put a plain file
    // where a named pipe (or, for root, /dev/null) was.
    TempDir dir;
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", dir / "in.exr");
    const char* const kPipes[] = {"pipe.json", "pipe.exr", "pipe.hdr", "pipe.png"};
    for (const char* pipe : kPipes) {
        // Nothing reads from these pipes. A plain open for writing would wait for a reader, and
        // RunTool waits for the tool without a time limit, so the tool has to look at the target's
        // type before opening it.
        ASSERT_EQ(mkfifo((dir / pipe).c_str(), 0600), 0) << pipe;
    }
    const std::vector<std::string> before = dir.Entries();
    // The rows cover each kind of output, JSON, both image formats and the preview, and then
    // audit's own JSON.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string target;
    } cases[] = {
        {"JSON", {"extract", "in.exr", "--json", "pipe.json"}, "pipe.json"},
        {"OpenEXR image", {"extract", "in.exr", "--output", "pipe.exr"}, "pipe.exr"},
        {"Radiance image", {"extract", "in.exr", "--output", "pipe.hdr"}, "pipe.hdr"},
        {"preview", {"extract", "in.exr", "--preview", "pipe.png"}, "pipe.png"},
        {"audit's JSON", {"audit", "in.exr", "--json", "pipe.json"}, "pipe.json"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(c.arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << Describe(run);
        EXPECT_EQ(CountLines(run.err), 1u) << c.what << "\n" << Describe(run);
        // The message must name the pipe itself, not a temporary file beside it.
        EXPECT_NE(run.err.find(c.target + ": cannot write the file (not a regular file"),
                  std::string::npos)
            << c.what << "\n"
            << Describe(run);
        EXPECT_EQ(dir.Entries(), before) << c.what;
        // The listing holds names only, and a plain file renamed over a pipe would keep the name.
        // The type of each pipe is therefore checked as well.
        for (const char* pipe : kPipes) {
            EXPECT_EQ(fs::status(dir / pipe).type(), fs::file_type::fifo) << c.what << " " << pipe;
        }
    }
#endif
}

}  // namespace

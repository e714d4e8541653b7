// hdri-lights batch on a catalogue: shards started at once cover every input exactly once, a
// job killed during its run resumes with nothing lost, a changed input or setting is redone,
// and --shard's mistakes are usage errors.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../test_support.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ReadWholeFile;
using tool_test::RunProgram;
using tool_test::RunTool;
using tool_test::TempDir;
using tool_test::ToolRun;

// Runs the hdri-lights program as a separate process on generated image folders and judges it by
// exit code, error output, manifest and output JSON. MakeCatalogue writes the inputs and returns
// their sorted relative paths, which the tests match against the manifest's "path" fields and the
// names in JsonTree. Runs that share an output folder build on each other: what an earlier one
// left decides what the next skips, so their order matters. The tests that start jobs side by side
// or kill them need POSIX; the others also run on Windows.
std::string Describe(const ToolRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\n--- stderr:\n" + run.err;
}

/// A catalogue of `count` small skies with one to three suns each, in nested folders and all
/// three formats: "a/sky-000.exr", "b/c/sky-001.hdr", "sky-002.pfm", ...
std::vector<std::string> MakeCatalogue(const fs::path& root, int count, int32_t width = 128) {
    // The folder changes with every input and the format with every third, so nine inputs pair
    // each folder with each format. Input 4 gets folder 4 % 3 = 1 and format (4 / 3) % 3 = 1:
    // "b/c/sky-004.hdr".
    const char* folders[] = {"a", "b/c", ""};
    const char* formats[][2] = {{"EXR", ".exr"}, {"HDR", ".hdr"}, {"PFM", ".pfm"}};
    std::vector<std::string> relatives;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root / folders[i % 3];
        fs::create_directories(folder);
        const auto* format = formats[(i / 3) % 3];
        char name[32];
        std::snprintf(name, sizeof name, "sky-%03d%s", i, format[1]);
        const int32_t height = width / 2;
        zok_test::ImageRef sky = zok_test::MakeImage(width, height, 3, [&](int32_t x, int32_t y) {
            for (int sun = 0; sun <= i % 3; ++sun) {
                // The remainders keep each 6 x 4 sun inside the image. At width 128, input 2's
                // third sun has sx = (34 + 82) % 120 = 116 and covers columns 116 to 121; sx can
                // reach 119 at most, which ends at column 124.
                const int32_t sx = (17 * i + 41 * sun) % (width - 8);
                const int32_t sy = (5 * i + 13 * sun) % (height - 8);
                if (x >= sx && x < sx + 6 && y >= sy && y < sy + 4) {
                    return zok_test::Rgb{20.0f + i, 18.0f, 12.0f + sun};
                }
            }
            return zok_test::Rgb{0.2f, 0.25f, 0.4f};
        });
        const std::string path = (folder / name).string();
        EXPECT_EQ(sky->WriteToFile(ZOKString(format[0]), ZOKString(path.c_str())), 0) << path;
        // Forward slashes on every platform, as the manifest's paths are compared with these
        // strings. The empty folder adds no separator, so such an input is just its file name.
        relatives.push_back((fs::path(folders[i % 3]) / name).generic_string());
    }
    // Shard membership is checked by position in this list, so it has to be in the tool's own
    // order: plain string order of the relative paths, not the order of creation.
    std::sort(relatives.begin(), relatives.end());
    return relatives;
}

/// The manifest lines of `path`, each parsed; a line that does not parse fails the test.
std::vector<nlohmann::json> ManifestLines(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::istringstream text(ReadWholeFile(path));
    for (std::string line; std::getline(text, line);) {
        // With exceptions off, a bad line becomes a discarded value, which fails the check but not
        // the loop. The kill test also reads the manifest while the tool is writing it, so a line
        // seen half written fails as well.
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_FALSE(lines.back().is_discarded()) << path << ": " << line;
    }
    return lines;
}

/// The count of each status in the manifest at `path`.
std::map<std::string, int> Statuses(const fs::path& path) {
    std::map<std::string, int> counts;
    for (const nlohmann::json& line : ManifestLines(path)) {
        // Counts lines, not inputs, and puts a line without a status under "". Tests that compare
        // the whole map therefore also notice lines left over from an earlier run.
        ++counts[line.value("status", "")];
    }
    return counts;
}

/// Every output JSON below `out` by its path relative to `out`, with its content.
std::map<std::string, std::string> JsonTree(const fs::path& out) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        // Only the last extension counts, so the .jsonl manifests are left out, and so is a
        // temporary such as "x.exr.json.tmp-1234-5", whose extension is ".tmp-1234-5".
        if (entry.path().extension() == ".json") {
            files[entry.path().lexically_relative(out).generic_string()] =
                ReadWholeFile(entry.path());
        }
    }
    return files;
}

#if defined(_WIN32)
// Jobs started side by side and killed mid-run: the starter below is POSIX's fork and kill.
constexpr const char* kNoPosixProcesses =
    "starts and kills tool processes with fork and POSIX signals; not on Windows";
#else
// Returns while the tool is still running. The caller has to pass the process id to WaitForExit,
// which collects the exit status and lets the system drop the ended process.
pid_t StartTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {HDRI_LIGHTS_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return tool_test::StartProgram(argv, "/dev/null", "/dev/null");
}

/// Returns once the manifest at `path` has `count` lines (or after a minute).
void WaitForManifestLines(const fs::path& path, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           (!fs::exists(path) || ManifestLines(path).size() < count)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Blocks until the child ends. A death by signal is reported as the shell does, 128 plus the
// signal number: 143 for SIGTERM (15), 137 for SIGKILL (9). -2 means that waiting itself failed, a
// value no exit status can take.
int WaitForExit(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

TEST(ToolCatalogue, ShardsStartedAtOnceDoEveryInputOnceInAMirroredTree) {
#if defined(_WIN32)
    GTEST_SKIP() << kNoPosixProcesses;
#else
    TempDir dir;
    const fs::path in = dir.path() / "in";
    const std::vector<std::string> relatives = MakeCatalogue(in, 20);
    const std::string whole = dir / "whole";
    // The unsharded run is the yardstick for the sharded output below, hence the ASSERT: without
    // it there is nothing to compare with.
    const ToolRun single = RunTool({"batch", in.string(), "--out", whole, "--jobs", "2"});
    ASSERT_EQ(single.exitCode, 0) << Describe(single);

    const std::string out = dir / "out";
    std::vector<pid_t> shards;
    // All three are started before the first is waited for; waiting inside this loop would run
    // them one after another and never have them share the output folder at the same time.
    for (int k = 0; k < 3; ++k) {
        shards.push_back(StartTool({"batch", in.string(), "--out", out, "--shard",
                                    std::to_string(k) + "/3", "--jobs", "2"}));
    }
    for (const pid_t shard : shards) {
        EXPECT_EQ(WaitForExit(shard), 0);
    }

    // Each input in exactly one manifest, done; shard k has inputs k, k + 3, ... of the sorted list
    std::multiset<std::string> reported;
    for (int k = 0; k < 3; ++k) {
        const fs::path manifest =
            fs::path(out) / ("hdri-lights-manifest.shard-" + std::to_string(k) + "-of-3.jsonl");
        std::vector<std::string> expected;
        // Of 20 inputs, shard 0 gets positions 0, 3, ... 18 (7 inputs), shard 1 gets 1, 4, ... 19
        // (7) and shard 2 gets 2, 5, ... 17 (6).
        for (std::size_t i = k; i < relatives.size(); i += 3) {
            expected.push_back(relatives[i]);
        }
        std::vector<std::string> got;
        for (const nlohmann::json& line : ManifestLines(manifest)) {
            EXPECT_EQ(line["status"], "done") << line.dump();
            EXPECT_EQ(line["error"], "") << line.dump();
            EXPECT_GE(line["lights"].get<int>(), 1) << line.dump();
            EXPECT_GE(line["ms"].get<int>(), 0) << line.dump();
            got.push_back(line["path"]);
            reported.insert(line["path"].get<std::string>());
        }
        // Two jobs may finish in any order, so the lines are sorted before the comparison.
        // Duplicates survive the sort, and an input reported twice still fails.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "shard " << k;
    }
    EXPECT_EQ(reported, std::multiset<std::string>(relatives.begin(), relatives.end()));

    // The same files as one run writes, each below its input's own folder
    std::map<std::string, std::string> expectedTree = JsonTree(whole);
    std::map<std::string, std::string> tree = JsonTree(out);
    std::set<std::string> names;
    for (const auto& [name, content] : tree) {
        names.insert(name);
    }
    std::set<std::string> expectedNames;
    for (const std::string& relative : relatives) {
        // The input's extension stays in the output name, as in "a/sky-000.exr.json".
        expectedNames.insert(relative + ".json");
    }
    EXPECT_EQ(names, expectedNames);
    // Compares contents byte for byte, so the JSON may not depend on the output folder or on how
    // the work was split.
    EXPECT_EQ(tree, expectedTree);

    // A shard run again finds its share up to date
    const ToolRun again = RunTool({"batch", in.string(), "--out", out, "--shard", "1/3"});
    ASSERT_EQ(again.exitCode, 0) << Describe(again);
    EXPECT_NE(again.err.find("batch: shard 1/3, 7 inputs of 20, 0 written, 7 up to date"),
              std::string::npos)
        << Describe(again);
    EXPECT_EQ(Statuses(fs::path(out) / "hdri-lights-manifest.shard-1-of-3.jsonl"),
              (std::map<std::string, int>{{"skipped", 7}}));
#endif
}

TEST(ToolCatalogue, ASecondRunOnTheSameOutputFolderStopsNamingTheFirst) {
#if defined(_WIN32)
    GTEST_SKIP() << kNoPosixProcesses;
#else
    TempDir dir;
    const fs::path in = dir.path() / "in";
    const std::vector<std::string> relatives = MakeCatalogue(in, 30, 512);
    const fs::path out = dir.path() / "out";
    const fs::path manifest = out / "hdri-lights-manifest.jsonl";
    const pid_t first = StartTool({"batch", in.string(), "--out", out.string(), "--jobs", "1"});
    WaitForManifestLines(manifest, 1);
    const ToolRun second = RunTool({"batch", in.string(), "--out", out.string(), "--jobs", "1"});
    // Another shard has a manifest of its own and runs beside the first
    const ToolRun shard = RunTool({"batch", in.string(), "--out", out.string(), "--shard", "1/7"});
    EXPECT_EQ(WaitForExit(first), 0);
    EXPECT_EQ(second.exitCode, 2) << Describe(second);
    EXPECT_NE(
        second.err.find("is in use by another batch run (process " + std::to_string(first) + ")"),
        std::string::npos)
        << Describe(second);
    EXPECT_EQ(shard.exitCode, 0) << Describe(shard);
    // The first run's manifest is whole: one line per input, each parsing (done, or up to
    // date where the shard was first)
    const std::vector<nlohmann::json> lines = ManifestLines(manifest);
    for (const nlohmann::json& line : lines) {
        EXPECT_TRUE(line["status"] == "done" || line["status"] == "skipped") << line.dump();
    }
    EXPECT_EQ(lines.size(), relatives.size());
    EXPECT_EQ(fs::exists(out / "hdri-lights-manifest.jsonl.lock"), false);
#endif
}

TEST(ToolCatalogue, LinksToOneFileAreOneInputUnderTheFirstNameInSortedOrder) {
#if defined(_WIN32)
    GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directories(in);
    // The file itself is outside the folder: only its links are there
    const fs::path target = dir.path() / "t" / MakeCatalogue(dir.path() / "t", 1)[0];
    for (const char* name : {"f.exr", "b.exr", "e.exr", "a.exr", "d.exr", "c.exr"}) {
        fs::create_symlink(target, in / name);
    }
    const fs::path out = dir.path() / "out";
    const ToolRun run = RunTool({"batch", in.string(), "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.err.find("batch: 1 input, 1 written"), std::string::npos) << Describe(run);
    EXPECT_EQ(tool_test::SortedEntries(out),
              (std::vector<std::string>{"a.exr.json", "hdri-lights-manifest.jsonl"}));
    const std::string others = (in / "b.exr").string() + ", " + (in / "c.exr").string() + ", " +
                               (in / "d.exr").string() + ", " + (in / "e.exr").string() + ", " +
                               (in / "f.exr").string();
    EXPECT_NE(run.err.find("note: " + (in / "a.exr").string() +
                           " is done once for the same file also named " + others),
              std::string::npos)
        << Describe(run);
#endif
}

TEST(ToolCatalogue, AJobKilledDuringItsRunResumesWithNothingLost) {
#if defined(_WIN32)
    GTEST_SKIP() << kNoPosixProcesses;
#else
    TempDir dir;
    const fs::path in = dir.path() / "in";
    const std::vector<std::string> relatives = MakeCatalogue(in, 30, 512);
    const std::string reference = dir / "reference";
    ASSERT_EQ(RunTool({"batch", in.string(), "--out", reference, "--previews"}).exitCode, 0);
    const std::map<std::string, std::string> expected = JsonTree(reference);

    for (const int signal : {SIGTERM, SIGKILL}) {
        const fs::path out = dir.path() / ("out-" + std::to_string(signal));
        const fs::path manifest = out / "hdri-lights-manifest.jsonl";
        const pid_t job =
            StartTool({"batch", in.string(), "--out", out.string(), "--jobs", "2", "--previews"});
        // Killed once a few inputs are done, with others in flight
        WaitForManifestLines(manifest, 4);
        kill(job, signal);
        const int exitCode = WaitForExit(job);
        EXPECT_EQ(exitCode, 128 + signal) << "signal " << signal;

        // What is there is whole: each manifest line parses, each JSON is one of the run's
        const std::vector<nlohmann::json> before = ManifestLines(manifest);
        const std::map<std::string, std::string> kept = JsonTree(out);
        EXPECT_LT(kept.size(), relatives.size()) << "signal " << signal;
        for (const auto& [name, content] : kept) {
            EXPECT_EQ(content, expected.at(name)) << name;
        }
        for (const nlohmann::json& line : before) {
            EXPECT_EQ(kept.count(line["path"].get<std::string>() + ".json"), 1u) << line.dump();
        }

        // As a write cut short by SIGKILL leaves it, for an input not yet done
        const std::string last = relatives.back();
        ASSERT_EQ(kept.count(last + ".json"), 0u);
        fs::create_directories((out / last).parent_path());
        // (a number above the largest a process can have)
        tool_test::WriteWholeFile(out / (last + ".json.tmp-4194999-5-0"), "{\"source\": ");
        // As a live run writing the same input has it (this test's process is alive)
        const fs::path live = out / (last + ".json.tmp-" + std::to_string(::getpid()) + "-6-0");
        tool_test::WriteWholeFile(live, "{\"source\": ");

        const ToolRun resumed =
            RunTool({"batch", in.string(), "--out", out.string(), "--jobs", "2", "--previews"});
        ASSERT_EQ(resumed.exitCode, 0) << Describe(resumed);
        const std::map<std::string, int> statuses = Statuses(manifest);
        EXPECT_EQ(statuses.at("skipped"), static_cast<int>(kept.size())) << "signal " << signal;
        EXPECT_EQ(statuses.at("done"), static_cast<int>(relatives.size() - kept.size()));
        EXPECT_EQ(JsonTree(out), expected) << "signal " << signal;
        // SIGTERM's handler removes the temporaries of the writes in flight; SIGKILL leaves
        // them, and the resumed run removes those of each input it does again, but not a live
        // process's
        EXPECT_TRUE(fs::exists(live)) << "signal " << signal;
        fs::remove(live);
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path() << " after the resumed run";
        }
    }
#endif
}

TEST(ToolCatalogue, AChangedInputOrSettingIsRedone) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    const std::vector<std::string> relatives = MakeCatalogue(in, 6);
    const std::string out = dir / "out";
    // Runs the batch on the same two folders with extra options and returns the status counts of
    // that run. Each call sees the state left by the one before, so the calls below cannot be
    // reordered.
    const auto batch = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"batch", in.string(), "--out", out};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        return Statuses(fs::path(out) / "hdri-lights-manifest.jsonl");
    };
    using Counts = std::map<std::string, int>;
    EXPECT_EQ(batch({}), (Counts{{"done", 6}}));
    EXPECT_EQ(batch({}), (Counts{{"skipped", 6}}));

    // Touched: the same bytes at another time
    const fs::path touched = in / relatives[0];
    // The new time alone is enough to have the input done again, even though its content is the
    // same.
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));
    EXPECT_EQ(batch({}), (Counts{{"done", 1}, {"skipped", 5}}));
    // Replaced by another image under the old time
    const fs::path replaced = in / relatives[1];
    const fs::file_time_type time = fs::last_write_time(replaced);
    // (removed first: GCC 12's copy_file for Windows fails to overwrite an existing file)
    fs::remove(replaced);
    fs::copy_file(in / relatives[2], replaced);
    zok_test::ImageRef other = zok_test::MakeImage(256, 128, 3, [](int32_t x, int32_t) {
        return zok_test::Rgb{x < 8 ? 30.0f : 0.1f, 1, 1};
    });
    const std::string format = replaced.extension() == ".exr"   ? "EXR"
                               : replaced.extension() == ".hdr" ? "HDR"
                                                                : "PFM";
    ASSERT_EQ(other->WriteToFile(ZOKString(format.c_str()), ZOKString(replaced.string().c_str())),
              0);
    // Has to follow the last write, which sets a new time of its own. With the old time back, the
    // tool must notice the change by something else; the new image is 256 x 128 where the old was
    // 128 x 64.
    fs::last_write_time(replaced, time);
    // The input touched earlier is among the five skipped: its new time was recorded when it was
    // redone.
    EXPECT_EQ(batch({}), (Counts{{"done", 1}, {"skipped", 5}}));
    EXPECT_NE(ReadWholeFile(out + "/" + relatives[1] + ".json").find("\"width\": 256"),
              std::string::npos);
    // Another setting, then --force
    EXPECT_EQ(batch({"--lights", "1"}), (Counts{{"done", 6}}));
    EXPECT_EQ(batch({"--lights", "1"}), (Counts{{"skipped", 6}}));
    EXPECT_EQ(batch({"--lights", "1", "--force"}), (Counts{{"done", 6}}));

    // A failure is in the manifest with its reason, and the exit code says so
    tool_test::WriteWholeFile(in / "a" / "broken.exr", "not an image\n");
    // Called directly because the batch helper expects exit code 0. One failed input makes it 1,
    // distinct from the 2 of a usage error.
    const ToolRun withFailure = RunTool({"batch", in.string(), "--out", out});
    EXPECT_EQ(withFailure.exitCode, 1) << Describe(withFailure);
    bool found = false;
    for (const nlohmann::json& line : ManifestLines(fs::path(out) / "hdri-lights-manifest.jsonl")) {
        if (line["path"] == "a/broken.exr") {
            found = true;
            EXPECT_EQ(line["status"], "failed");
            EXPECT_NE(line["error"].get<std::string>().find("not a readable image"),
                      std::string::npos)
                << line.dump();
        }
    }
    // Without this, a manifest that lacks the broken input would pass, as the checks in the loop
    // would not run.
    EXPECT_TRUE(found);
}

TEST(ToolCatalogue, ShardsFromJobArraysAndTheirMistakes) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    MakeCatalogue(in, 4);
    // An exit code of 0 makes `expected` a file name in the output folder; otherwise it is a part
    // of the error output. In "Slurm from 1" the shard is the task id less the minimum, 3 - 1 = 2.
    // A single shard, 0/1, uses the plain manifest name.
    const struct {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> options;
        int exitCode;
        std::string expected;  // the manifest written, or the message
    } cases[] = {
        {"Slurm",
         {"SLURM_ARRAY_TASK_ID=1", "SLURM_ARRAY_TASK_COUNT=3"},
         {"--shard", "auto"},
         0,
         "hdri-lights-manifest.shard-1-of-3.jsonl"},
        {"Slurm from 1",
         {"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_COUNT=3"},
         {"--shard", "auto"},
         0,
         "hdri-lights-manifest.shard-2-of-3.jsonl"},
        {"Indexed Job",
         {"JOB_COMPLETION_INDEX=1"},
         {"--shard", "auto", "--shards", "2"},
         0,
         "hdri-lights-manifest.shard-1-of-2.jsonl"},
        {"one shard", {}, {"--shard", "0/1"}, 0, "hdri-lights-manifest.jsonl"},
        {"K = N",
         {},
         {"--shard", "3/3"},
         2,
         "--shard: the shard must be from 0 to 2 of 3, got 3/3"},
        {"no N", {}, {"--shard", "1"}, 2, "--shard: expected K/N"},
        {"no shards", {}, {"--shard", "0/0"}, 2, "--shard: must be at least 1, got 0"},
        {"auto outside an array",
         {},
         {"--shard", "auto"},
         2,
         "neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set"},
        {"Indexed Job without N",
         {"JOB_COMPLETION_INDEX=0"},
         {"--shard", "auto"},
         2,
         "give the number of shards, --shards N"},
        {"index past the count",
         {"JOB_COMPLETION_INDEX=2"},
         {"--shard", "auto", "--shards", "2"},
         2,
         "got 2/2"},
        {"--shards alone", {}, {"--shards", "2"}, 2, "--shards: only with --shard auto"},
        {"--shards beside K/N",
         {},
         {"--shard", "0/2", "--shards", "2"},
         2,
         "--shards: only with --shard auto"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir.path() / "out";
        // The cases share one folder, and a failing case must find it absent, so the previous
        // case's output goes first.
        fs::remove_all(out);
#if defined(_WIN32)
        // No env program there: the variables are set here, and the tool inherits them.
        for (const char* name : {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT",
                                 "SLURM_ARRAY_TASK_MIN", "JOB_COMPLETION_INDEX"}) {
            _putenv_s(name, "");  // removes it
        }
        for (const std::string& assignment : c.environment) {
            const std::size_t equals = assignment.find('=');
            _putenv_s(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str());
        }
        std::vector<std::string> argv;
#else
        // Clears the variables the test itself may have inherited, for example when it runs inside
        // a Slurm job; they would otherwise decide what "auto" means.
        std::vector<std::string> argv = {"env",
                                         "-u",
                                         "SLURM_ARRAY_TASK_ID",
                                         "-u",
                                         "SLURM_ARRAY_TASK_COUNT",
                                         "-u",
                                         "SLURM_ARRAY_TASK_MIN",
                                         "-u",
                                         "JOB_COMPLETION_INDEX"};
        // env expects its options first, then NAME=VALUE pairs, then the program, so these go
        // between the -u options and the tool's path.
        argv.insert(argv.end(), c.environment.begin(), c.environment.end());
#endif
        argv.insert(argv.end(), {HDRI_LIGHTS_PATH, "batch", in.string(), "--out", out.string()});
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunProgram(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << Describe(run);
        if (c.exitCode == 0) {
            EXPECT_TRUE(fs::exists(out / c.expected)) << c.what;
        } else {
            EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.what << "\n"
                                                                   << Describe(run);
            // A usage error must be found before anything is written: not even the output folder
            // may exist.
            EXPECT_FALSE(fs::exists(out)) << c.what;
        }
    }
}

}  // namespace

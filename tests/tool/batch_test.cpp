// hdri-lights end to end: batch. Its outputs beside each input's mirrored path, its rules for
// what is up to date, and what it refuses to overwrite or feed back as inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "../test_support.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "tool_checks.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ComponentKeys;
using tool_test::Describe;
using tool_test::FirstPixelDifference;
using tool_test::JsonEscaped;
using tool_test::LibraryRun;
using tool_test::ReadWholeFile;
using tool_test::RunLibrary;
using tool_test::RunProgram;
using tool_test::RunTool;
using tool_test::SortedEntries;
using tool_test::TempDir;
using tool_test::ToolRun;
using tool_test::WithoutRunRecord;
using tool_test::WriteWholeFile;

// Runs the tool's batch command on images in temporary folders and judges it by exit code,
// messages, folder listings and file contents. Expected contents come from stored references, from
// the library called in this process, or from extract and plain batch runs of the same image. Bare
// names such as city.exr are resolved in the folder passed as RunTool's second argument. Several
// tests run batch repeatedly into one output folder, so the files one run leaves decide what the
// next run does, and the order of their steps matters.
std::string Reference(const std::string& caseName) {
    return ReadWholeFile(zok_test::ReferenceDir() + "/" + caseName + ".json");
}

/// A batch JSON without the input's size and time it records last: extract's JSON.
std::string WithoutInputStamp(const std::string& json) {
    // The search runs from the end because the record is written last. The cut takes the closing
    // brace of the whole object with it, so that is put back: {"a": 1, "input": {"bytes": 5}}
    // becomes {"a": 1}. An outputs record after the input goes too, and text without an input
    // record is returned as it is.
    const std::size_t stamp = json.rfind(", \"input\": {");
    return stamp == std::string::npos ? json : json.substr(0, stamp) + "}\n";
}

// The manifest of a run without shards. It lies in the output folder itself, so the listings
// expected below have to include it.
constexpr const char* kManifest = "hdri-lights-manifest.jsonl";

// One unreadable input must not stop the others: the three good ones are written, the exit code is
// 1, and the summary line names the failed file.
TEST(ToolBatch, GoodInputsAreDoneAndACorruptOneIsReported) {
    TempDir dir;
    const std::string corrupt = dir / "corrupt.exr";
    WriteWholeFile(corrupt, "this is not an image\n");
    const std::string out = dir / "out";
    // The corrupt file is second in the list, so inputs after it have to be processed as well. The
    // option --min-share 0 is given here and in the directory test, where results are compared
    // with the default references or the library's default parameters.
    const ToolRun run = RunTool({"batch", "city.exr", corrupt, "studio.exr", "forest.exr", "--out",
                                 out, "--jobs", "3", "--min-share", "0"},
                                zok_test::HdriDir());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.err.find("failed: " + corrupt + ": not a readable image"), std::string::npos)
        << Describe(run);
    EXPECT_NE(run.err.find("4 inputs, 3 written, 0 up to date, 1 failed: " + corrupt),
              std::string::npos)
        << Describe(run);
    // In the sorted order that SortedEntries returns. The corrupt input has no entry, so its
    // failure leaves no partial JSON behind.
    const std::vector<std::string> expected = {"city.exr.json", "forest.exr.json", kManifest,
                                               "studio.exr.json"};
    EXPECT_EQ(SortedEntries(out), expected);
    for (const char* image : {"city", "forest", "studio"}) {
        EXPECT_EQ(ComponentKeys(ReadWholeFile(out + "/" + image + ".exr.json")),
                  Reference(std::string(image) + "-defaults"))
            << image;
    }
}

// Three runs that end without a result must leave the folder's listing as it was, without even an
// empty output folder. A missing input gives exit code 2 although city.exr beside it is good; a
// failed input or an output folder that cannot be made gives 1.
TEST(ToolBatch, NothingIsCreatedWhenNothingCanBeWritten) {
    TempDir dir;
    WriteWholeFile(dir / "corrupt.exr", "this is not an image\n");
    WriteWholeFile(dir / "keep.json", "old\n");
    // The runs start in the temporary folder, so the shared images need a full path. @HDRI@ marks
    // where it goes. In the last case keep.json is a regular file, which is why no folder can be
    // made below it.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"every input fails", {"batch", "corrupt.exr", "--out", "out"}, 1, "1 failed"},
        {"a missing input",
         {"batch", "@HDRI@/city.exr", "nosuch.exr", "--out", "out"},
         2,
         "nosuch.exr: no such file"},
        {"an output folder that cannot be made",
         {"batch", "@HDRI@/city.exr", "--out", "keep.json/out"},
         1,
         "hdri-lights: --out: 'keep.json/out' cannot be made or written into (Not a directory)"},
    };
    const std::vector<std::string> before = dir.Entries();
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments) {
            if (argument.rfind("@HDRI@", 0) == 0) {
                // The marker is 6 characters long, so @HDRI@/city.exr becomes the image folder
                // followed by /city.exr.
                argument = zok_test::HdriDir() + argument.substr(6);
            }
        }
        const ToolRun run = RunTool(arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << Describe(run);
        EXPECT_EQ(dir.Entries(), before) << c.what;
    }
}

TEST(ToolBatch, RunsAgainIntoAnOutputFolderWhateverItsSubfoldersAreNamed) {
    // The mirrored folders of the first run are in the output folder when the second starts
    TempDir dir;
    // All three inputs are called sky.exr, so only the mirrored folders keep their outputs apart,
    // as in lights/probe/sky.exr.json.
    for (const char* folder : {"probe", "tmp", "out"}) {
        fs::create_directories(dir.path() / "in" / folder);
        fs::copy_file(zok_test::HdriDir() + "/studio.exr", dir.path() / "in" / folder / "sky.exr");
    }
    // Both passes use the same arguments. Without --force the second would find its outputs up to
    // date and write none, and so would not write into the folders that already exist.
    for (const char* pass : {"first", "forced"}) {
        const ToolRun run =
            RunTool({"batch", "in", "--out", "lights", "--force"}, dir.path().string());
        EXPECT_EQ(run.exitCode, 0) << pass << "\n" << Describe(run);
        EXPECT_NE(run.err.find("3 inputs, 3 written"), std::string::npos) << pass << "\n"
                                                                          << Describe(run);
    }
}

// Three layouts in which an output would land among the inputs or on top of one. Each is refused
// with exit code 2, and the listings afterwards show that nothing was added or removed.
TEST(ToolBatch, OutputsNeverOverwriteOrFeedInputs) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directory(in);
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", in / "sky.exr");
    // A processed image of an earlier run, given as an input beside its own source
    fs::copy_file(zok_test::HdriDir() + "/night.exr", in / "sky.exr.processed.exr");
    const std::vector<std::string> before = SortedEntries(in);

    // The output folder would lie inside the input folder, where a later run over that folder
    // would meet the processed images as inputs. The listing below also shows that the lights
    // folder was not created.
    const fs::path lone = dir.path() / "lone";
    fs::create_directory(lone);
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", lone / "sky.exr");
    const ToolRun intoInputs =
        RunTool({"batch", lone.string(), "--out", (lone / "lights").string(), "--processed"});
    EXPECT_EQ(intoInputs.exitCode, 2) << Describe(intoInputs);
    EXPECT_NE(intoInputs.err.find("is in the input folder"), std::string::npos)
        << Describe(intoInputs);
    EXPECT_EQ(SortedEntries(lone), std::vector<std::string>{"sky.exr"});
    // Here the input and output folders are the same one.
    const ToolRun overItsOwn = RunTool({"batch", in.string(), "--out", in.string(), "--processed"});
    EXPECT_EQ(overItsOwn.exitCode, 2) << Describe(overItsOwn);

    const std::string out = dir / "out";
    fs::create_directory(out);
    // This file is the second input, and its path is also where the first input's processed image
    // would go: sky.exr plus .processed.exr in the output folder. The clash exists between two
    // separate inputs, so checking an input against its own outputs would miss it.
    fs::copy_file(in / "sky.exr.processed.exr", fs::path(out) / "sky.exr.processed.exr");
    const ToolRun overInput =
        RunTool({"batch", in.string() + "/sky.exr", out + "/sky.exr.processed.exr", "--out", out,
                 "--processed"});
    EXPECT_EQ(overInput.exitCode, 2) << Describe(overInput);
    EXPECT_NE(
        overInput.err.find("--processed: '" + (fs::path(out) / "sky.exr.processed.exr").string() +
                           "' is the input"),
        std::string::npos)
        << Describe(overInput);
    EXPECT_EQ(SortedEntries(in), before);
    EXPECT_EQ(SortedEntries(out), std::vector<std::string>{"sky.exr.processed.exr"});
}

TEST(ToolBatch, ProcessedImagesAndPreviewsBesideEachJson) {
    TempDir dir;
    const std::string out = dir / "out";
    const ToolRun run = RunTool({"batch", "city.exr", "sunset.exr", "--out", out, "--processed",
                                 "--previews", "--preview-width", "512"},
                                zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // Two inputs with three files each, plus one manifest for the whole run, make seven entries.
    std::vector<std::string> expected = {kManifest};
    for (const char* name : {"city.exr", "sunset.exr"}) {
        for (const char* suffix : {".json", ".preview.png", ".processed.exr"}) {
            expected.push_back(std::string(name) + suffix);
        }
    }
    // The manifest was put in first but sorts between city and sunset, and SortedEntries returns
    // names in order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedEntries(out), expected);

    // The same files as extract writes
    const ToolRun single =
        RunTool({"extract", "sunset.exr", "--json", dir / "one.json", "--output", dir / "one.exr",
                 "--preview", dir / "one.png", "--preview-width", "512"},
                zok_test::HdriDir());
    ASSERT_EQ(single.exitCode, 0) << Describe(single);
    // Extract writes no input record, so the batch JSON is compared without it. The preview is
    // compared byte for byte.
    EXPECT_EQ(WithoutInputStamp(ReadWholeFile(out + "/sunset.exr.json")),
              ReadWholeFile(dir / "one.json"));
    EXPECT_EQ(ReadWholeFile(out + "/sunset.exr.preview.png"), ReadWholeFile(dir / "one.png"));
    zok_test::ImageRef batchProcessed(ZOKPixelImage::CreateFromFile(
        ZOKString((out + "/sunset.exr.processed.exr").c_str()), ZOKReadOnly, 0));
    zok_test::ImageRef extractProcessed(
        ZOKPixelImage::CreateFromFile(ZOKString((dir / "one.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(batchProcessed && extractProcessed);
    // The processed images are compared by their decoded pixels instead of their file bytes. An
    // empty string means that no pixel differs.
    EXPECT_EQ(FirstPixelDifference(batchProcessed.get(), extractProcessed.get()), "");
}

TEST(ToolBatch, RerunSkipsWhatIsUpToDateAndRedoesWhatChanged) {
    TempDir dir;
    const std::string out = dir / "out";
    // All runs share the inputs and the output folder; only the options change, so a difference in
    // the counts comes from them or from edits to the output files.
    const auto batch = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"batch", "city.exr", "night.exr", "--out", out};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunTool(arguments, zok_test::HdriDir());
    };
    // With 2 written and 0 up to date this gives "2 inputs, 2 written, 0 up to date, 0 failed".
    const auto summary = [](int written, int upToDate) {
        return "2 inputs, " + std::to_string(written) + " written, " + std::to_string(upToDate) +
               " up to date, 0 failed";
    };
    // Each step is judged against what the steps before it left in the folder, so moving one
    // changes the counts. Both inputs get the same options, hence 2 or 0 written. An output newly
    // asked for causes a redo even when the light settings are unchanged, and so does a different
    // pixel type or preview width.
    const struct {
        const char* what;
        std::vector<std::string> options;
        int written;
    } steps[] = {
        {"first run", {}, 2},
        {"the same again", {}, 0},
        {"other settings", {"--lights", "1"}, 2},
        {"those settings again", {"--lights", "1"}, 0},
        {"processed images asked for", {"--lights", "1", "--processed"}, 2},
        {"the same again", {"--lights", "1", "--processed"}, 0},
        {"another pixel type", {"--lights", "1", "--processed", "--pixel-type", "half"}, 2},
        {"previews asked for", {"--lights", "1", "--previews"}, 2},
        {"another preview width", {"--lights", "1", "--previews", "--preview-width", "300"}, 2},
        {"forced", {"--lights", "1", "--previews", "--preview-width", "300", "--force"}, 2},
    };
    for (const auto& step : steps) {
        const ToolRun run = batch(step.options);
        ASSERT_EQ(run.exitCode, 0) << step.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find(summary(step.written, 2 - step.written)), std::string::npos)
            << step.what << "\n"
            << Describe(run);
    }

    // A JSON made from another input of the same name is redone, and so is one that is not ours
    const std::string cityJson = out + "/city.exr.json";
    const std::string city = ReadWholeFile(cityJson);
    // Skips the 9 characters of "bytes": with its space, to the first digit of the input's size.
    // The sizes in the outputs record are written without that space, so the search from the end
    // passes over them.
    const std::size_t bytes = city.rfind("\"bytes\": ") + 9;
    // A 1 in front of the digits, turning 5000 into 15000 for example, makes the recorded size
    // disagree with the input while the JSON stays well formed.
    WriteWholeFile(cityJson, city.substr(0, bytes) + "1" + city.substr(bytes));
    WriteWholeFile(out + "/night.exr.json", "stale\n");
    // The options are those of the last step but without --force, so the two altered files alone
    // account for the 2 written.
    const ToolRun redone = batch({"--lights", "1", "--previews", "--preview-width", "300"});
    ASSERT_EQ(redone.exitCode, 0) << Describe(redone);
    EXPECT_NE(redone.err.find(summary(2, 0)), std::string::npos) << Describe(redone);
    EXPECT_NE(ReadWholeFile(out + "/night.exr.json").find("\"settings\": {"), std::string::npos);
}

// One output at a time is halved and the batch run again. The file's presence and its time would
// both pass it as current; its length is what gives it away, and the JSON records the size of each
// file beside it.
TEST(ToolBatch, AnOutputCutShortSinceItsRunIsRedone) {
    TempDir dir;
    const std::string out = dir / "out";
    const auto batch = [&]() {
        return RunTool({"batch", "city.exr", "--out", out, "--processed", "--previews", "--gltf"},
                       zok_test::HdriDir());
    };
    ASSERT_EQ(batch().exitCode, 0);
    for (const char* name : {"city.exr.processed.exr", "city.exr.preview.png", "city.exr.gltf"}) {
        const fs::path file = fs::path(out) / name;
        const std::uintmax_t whole = fs::file_size(file);
        // As a full disk or a lost machine leaves it: cut short, and newer than the input
        fs::resize_file(file, whole / 2);
        const ToolRun run = batch();
        ASSERT_EQ(run.exitCode, 0) << name << "\n" << Describe(run);
        EXPECT_NE(run.err.find("1 input, 1 written, 0 up to date"), std::string::npos)
            << name << "\n"
            << Describe(run);
        // The redo must bring back the full length, which also leaves the folder complete for the
        // next file in the loop.
        EXPECT_EQ(fs::file_size(file), whole) << name;
    }
    // With every file whole again the input is skipped, so the redos above were caused by the cuts
    // and not by a check that always fails.
    const ToolRun again = batch();
    EXPECT_NE(again.err.find("1 input, 0 written, 1 up to date"), std::string::npos)
        << Describe(again);
}

TEST(ToolBatch, EveryOutputReachesTheDiskBeforeItIsRenamedAndItsFolderAfter) {
#if defined(_WIN32)
    GTEST_SKIP() << "traces the tool's system calls with strace";
#else
    // Asking strace for its version shows whether it can be started at all; where it cannot, the
    // test is skipped instead of failed.
    if (RunProgram({"strace", "-V"}).exitCode != 0) {
        GTEST_SKIP() << "no strace (scripts/install-deps installs it)";
    }
    TempDir dir;
    // The trace shows synced files by absolute path but renames with the arguments the tool
    // passed. An absolute output folder makes the two comparable as text.
    const std::string out = fs::absolute(dir.path() / "out").string();
    const std::string city = zok_test::HdriDir() + "/city.exr";
    // The renames expected are one per output file: processed image, preview, glTF and JSON for
    // batch, image and JSON for the first extract, and the image alone for the PFM. The manifest
    // adds none.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::size_t renames;
    } cases[] = {
        {"batch", {"batch", city, "--out", out, "--processed", "--previews", "--gltf"}, 4},
        {"extract", {"extract", city, "--output", out + "/x.hdr", "--json", out + "/x.json"}, 2},
        {"extract, PFM", {"extract", city, "--output", out + "/x.pfm"}, 1},
    };
    for (const auto& c : cases) {
        const std::string log = dir / "trace.log";
        // LeakSanitizer cannot run under ptrace: a sanitizer build is traced without it.
        std::vector<std::string> argv = {"strace",
                                         "-f",
                                         "-y",
                                         "-qq",
                                         "-o",
                                         log,
                                         "-E",
                                         "ASAN_OPTIONS=detect_leaks=0",
                                         "-e",
                                         "trace=fsync,rename,renameat,renameat2",
                                         HDRI_LIGHTS_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunProgram(argv);
        ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << Describe(run);
        // "PID fsync(4</path>) = 0" and "PID rename("from", "to") = 0" (renameat2's too): the
        // path an fsync synced, and the two paths a rename moved, of calls that succeeded
        const auto syncedPath = [](const std::string& line) -> std::string {
            // For 12 fsync(4</o/x>) = 0 this returns /o/x, and for a line of any other kind an
            // empty string. A search that starts at npos finds nothing, so the three finds can be
            // chained and tested together afterwards.
            const std::size_t call = line.find(" fsync(");
            const std::size_t open = line.find('<', call);
            const std::size_t close = line.find(">) ", open);
            if (call == std::string::npos || open == std::string::npos ||
                close == std::string::npos || line.find("= 0", close) == std::string::npos) {
                return {};
            }
            return line.substr(open + 1, close - open - 1);
        };
        const auto quoted = [](const std::string& line, std::size_t& at) -> std::string {
            // Returns the next quoted text from `at` and moves `at` past its closing quote, so two
            // calls on rename("a", "b") give a and then b. When there is none, `at` becomes npos
            // and a further call finds nothing either.
            const std::size_t open = line.find('"', at);
            const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos) {
                at = std::string::npos;
                return {};
            }
            at = close + 1;
            return line.substr(open + 1, close - open - 1);
        };
        std::vector<std::string> lines;
        std::istringstream text(ReadWholeFile(log));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        std::size_t renames = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The text matches rename, renameat and renameat2 alike. Calls that failed are passed
            // over, since they moved nothing.
            std::size_t at = lines[i].find(" rename");
            if (at == std::string::npos || lines[i].rfind("= 0") == std::string::npos ||
                lines[i].find("= -1") != std::string::npos) {
                continue;
            }
            const std::string from = quoted(lines[i], at);
            const std::string to = quoted(lines[i], at);
            // The line did not hold two quoted paths, so there is no move to check.
            if (at == std::string::npos) {
                continue;
            }
            ++renames;
            const std::string folder = fs::path(to).parent_path().string();
            bool fileSynced = false;
            // The file's data has to be synced under its temporary name before the rename.
            // Otherwise a power loss could leave the final name on incomplete contents.
            for (std::size_t j = 0; j < i; ++j) {
                fileSynced |= syncedPath(lines[j]) == from;
            }
            bool folderSynced = false;
            // The rename is a change to the folder, so it lasts through a power loss only once the
            // folder is synced as well. One sync may serve several renames that came before it.
            for (std::size_t j = i + 1; j < lines.size(); ++j) {
                folderSynced |= syncedPath(lines[j]) == folder;
            }
            EXPECT_TRUE(fileSynced) << c.what << ": " << from << " renamed unsynced";
            EXPECT_TRUE(folderSynced) << c.what << ": " << folder << " not synced after " << from;
        }
        // The checks in the loop run only for renames that were found. The exact count keeps the
        // test from passing on a log in which none was recognised.
        EXPECT_EQ(renames, c.renames) << c.what << "\n" << ReadWholeFile(log);
    }
#endif
}

TEST(ToolBatch, DirectoriesGiveTheirImagesAndEveryOutputKeepsTheInputsExtension) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directory(in);
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", in / "sky.exr");
    fs::copy_file(zok_test::HdriDir() + "/night.exr", in / "b.exr");
    // Found in the same folder but absent from the expected outputs: a directory contributes its
    // images and other files are ignored.
    WriteWholeFile((in / "notes.txt").string(), "not an input\n");
    {
        // The same pixels in another format, under the same stem
        zok_test::ImageRef studio(ZOKPixelImage::CreateFromFile(
            ZOKString((zok_test::HdriDir() + "/studio.exr").c_str()), ZOKReadOnly, 0));
        ASSERT_TRUE(studio);
        ASSERT_EQ(
            studio->WriteToFile(ZOKString("PFM"), ZOKString((in / "sky.pfm").string().c_str())), 0);
    }
    const std::string out = dir / "out";
    const ToolRun run =
        RunTool({"batch", in.string(), "--out", out, "--jobs", "8", "--min-share", "0"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // Outputs named by the stem alone would make sky.exr and sky.pfm both write sky.json. Keeping
    // the extension gives each its own file.
    EXPECT_EQ(SortedEntries(out),
              (std::vector<std::string>{"b.exr.json", kManifest, "sky.exr.json", "sky.pfm.json"}));

    // Each JSON names its input as the tool reached it
    LibraryRun studio;
    RunLibrary("studio.exr", ZOKVisHDRILightParameters(), studio);
    // The library's JSON names its source differently, so only the part from the width on is kept
    // and the expected source is put in front. JsonEscaped is needed because a path may hold
    // characters that JSON escapes, such as backslashes.
    const std::string studioLights = studio.json.substr(studio.json.find(", \"width\""));
    EXPECT_EQ(WithoutRunRecord(ReadWholeFile(out + "/sky.exr.json")),
              "{\"source\": \"" + JsonEscaped((in / "sky.exr").string()) + "\"" + studioLights);
    // The PFM must give the same lights as the EXR it was written from.
    EXPECT_EQ(WithoutRunRecord(ReadWholeFile(out + "/sky.pfm.json")),
              "{\"source\": \"" + JsonEscaped((in / "sky.pfm").string()) + "\"" + studioLights);
}

TEST(ToolBatch, ExportsBesideEachJsonReferToTheirProcessedImage) {
    TempDir dir;
    const std::string out = dir / "out";
    const ToolRun run = RunTool(
        {"batch", "city.exr", "night.exr", "--out", out, "--gltf", "--usda", "--ibl", "--blender"},
        zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The processed images are expected although --processed was not given, because the exports
    // refer to them.
    std::vector<std::string> expected = {kManifest};
    for (const char* name : {"city.exr", "night.exr"}) {
        for (const char* extension : {".gltf", ".ibl", ".json", ".processed.exr", ".py", ".usda"}) {
            expected.push_back(std::string(name) + extension);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedEntries(out), expected);
    // The glTF and USD files name the image by its bare file name, without the output folder, so
    // the reference stays valid when the files are moved together.
    EXPECT_NE(ReadWholeFile(out + "/city.exr.gltf").find("\"image\": \"city.exr.processed.exr\""),
              std::string::npos);
    EXPECT_NE(ReadWholeFile(out + "/night.exr.usda").find("@night.exr.processed.exr@"),
              std::string::npos);
    // The JSON is as without the exports, but for the size of each file beside it, which it
    // records last
    const ToolRun plain =
        RunTool({"batch", "city.exr", "--out", dir / "plain"}, zok_test::HdriDir());
    ASSERT_EQ(plain.exitCode, 0) << Describe(plain);
    const std::string json = ReadWholeFile(out + "/city.exr.json");
    // The cut removes the outputs record and the closing brace, which is put back before comparing
    // with the plain run.
    const std::size_t outputs = json.rfind(", \"outputs\": {");
    ASSERT_NE(outputs, std::string::npos) << json;
    EXPECT_EQ(json.substr(0, outputs) + "}\n", ReadWholeFile(dir / "plain/city.exr.json"));
    for (const char* extension : {".gltf", ".ibl", ".processed.exr", ".py", ".usda"}) {
        const std::string name = std::string("city.exr") + extension;
        // The size recorded must equal the file's size on disk. The JSON is not in the list, as it
        // is the file that holds the record.
        EXPECT_NE(json.find("\"" + name + "\":{\"bytes\":" +
                            std::to_string(fs::file_size(out + "/" + name)) + "}"),
                  std::string::npos)
            << name << " in " << json.substr(outputs);
    }

    // An export combined with --no-solid-angle is a usage error with exit code 2, and the message
    // names the export option.
    const ToolRun refused =
        RunTool({"batch", "city.exr", "--out", dir / "refused", "--gltf", "--no-solid-angle"},
                zok_test::HdriDir());
    EXPECT_EQ(refused.exitCode, 2) << Describe(refused);
    EXPECT_NE(refused.err.find("--gltf: cannot export with --no-solid-angle"), std::string::npos)
        << Describe(refused);
}

}  // namespace

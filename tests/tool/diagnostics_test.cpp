// hdri-lights end to end: what every command says beside its result. The standard streams'
// and the null device's names taken for what they mean, every verb going on or stopping
// alike, a valid but doubtful result pointed out, --quiet on every verb, and batch gathering
// each input's warnings into its summary and manifest instead of printing them as it goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "../test_support.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ReadWholeFile;
using tool_test::RunTool;
using tool_test::TempDir;
using tool_test::ToolRun;
using tool_test::WriteWholeFile;

// Cuts each stream to its first 1500 characters, so a long table or JSON does not swamp the
// failure message; shorter output is kept whole.
std::string Describe(const ToolRun& run) {
    return "exit code " + std::to_string(run.exitCode) + "\n--- stdout:\n" +
           run.out.substr(0, 1500) + "\n--- stderr:\n" + run.err.substr(0, 1500);
}

// Runs with and without a working directory of their own use this path, so it has to resolve from
// either.
std::string Studio() {
    return zok_test::HdriDir() + "/studio.exr";
}

/// The name batch gives a file of the input folder "in": with the system's separator.
std::string InFolder(const std::string& name) {
    return (fs::path("in") / name).string();
}

/// `text` as a JSON string holds it (Windows' separators escaped).
std::string JsonEscaped(std::string text) {
    // The step of 2 passes the inserted backslash and the one it escapes: in "in\a" the find stops
    // at 2, the text becomes "in\\a" and the search resumes at 4, on the "a". A smaller step would
    // find the same backslash again and never end. Only backslashes are escaped, which is enough
    // for the names used here.
    for (std::size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2) {
        text.insert(at, 1, '\\');
    }
    return text;
}

/// A small sky as a PFM file: grey 0.1 with a 4 x 4 sun of `sun` at (60, 30).
void WriteSky(const std::string& path, int32_t width, int32_t height, zok_test::Rgb sun) {
    zok_test::ImageRef sky = zok_test::MakeImage(width, height, 3, [sun](int32_t x, int32_t y) {
        // Half-open ranges: x 60 to 63 and y 30 to 33, 16 pixels in all. The image must be at
        // least 64 wide and 34 high to hold the whole sun.
        return x >= 60 && x < 64 && y >= 30 && y < 34 ? sun : zok_test::Rgb{0.1f, 0.1f, 0.1f};
    });
    // A failed ASSERT in a helper returns from the helper alone; the calling test is marked failed
    // but runs on.
    ASSERT_EQ(sky->WriteToFile(ZOKString("PFM"), ZOKString(path.c_str())), 0) << path;
}

// ---------------------------------------------------------------------------------------------
// Output names that are no file

TEST(ToolOutputNames, StandardStreamsAndTheNullDeviceAreTakenForWhatTheyMean) {
#if defined(_WIN32)
    GTEST_SKIP() << "the device names are POSIX ones";
#else
    TempDir dir;
    // These three runs are the references the table below compares with: the JSON that "-" sends
    // to standard output, the table printed when no --json is given, and audit's JSON. They are
    // asserted, since no case means anything if a reference failed.
    const ToolRun dashJson = RunTool({"extract", Studio(), "--json", "-"});
    ASSERT_EQ(dashJson.exitCode, 0) << Describe(dashJson);
    const ToolRun table = RunTool({"extract", Studio()});
    ASSERT_EQ(table.exitCode, 0) << Describe(table);
    const ToolRun dashAudit = RunTool({"audit", Studio(), "--json", "-"});
    ASSERT_EQ(dashAudit.exitCode, 0) << Describe(dashAudit);
    // Both streams are expected in full. JSON sent to standard output takes the table's place
    // there, while JSON sent to standard error or to the null device leaves the table on standard
    // output.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } cases[] = {
        {"JSON to /dev/stdout", {"extract", Studio(), "--json", "/dev/stdout"}, dashJson.out, ""},
        {"JSON to /dev/fd/1", {"extract", Studio(), "--json", "/dev/fd/1"}, dashJson.out, ""},
        {"JSON to /dev/stderr",
         {"extract", Studio(), "--json", "/dev/stderr"},
         table.out,
         dashJson.out},
        {"every output to /dev/null",
         {"extract", Studio(), "--json", "/dev/null", "--output", "/dev/null", "--preview",
          "/dev/null"},
         table.out,
         ""},
        {"an export to /dev/null",
         {"extract", Studio(), "--output", dir / "p.exr", "--gltf", "/dev/null"},
         table.out,
         ""},
        {"audit's JSON to /dev/stdout",
         {"audit", Studio(), "--json", "/dev/stdout"},
         dashAudit.out,
         ""},
    };
    for (const auto& c : cases) {
        // The run's working directory is the temporary folder, so a file created by mistake under
        // a relative name would show up in the listing at the end.
        const ToolRun run = RunTool(c.arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << Describe(run);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
    // Only the processed image the glTF case asked for
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"p.exr"});
#endif
}

// Two kinds of refusal are told apart by exit code: 1 for a JSON target that exists but is not a
// regular file, 2 for an option value that cannot be meant, such as an image sent to a standard
// stream.
TEST(ToolOutputNames, OtherDevicesAndStreamsForFilesAreRefusedBeforeTheInputIsRead) {
#if defined(_WIN32)
    GTEST_SKIP() << "the device names are POSIX ones";
#else
    TempDir dir;
    // The input is no image: a refusal that names the output came before the input was read.
    WriteWholeFile(dir / "corrupt.exr", "this is not an image\n");
    // Opening a named pipe for writing blocks until something reads from it, and nothing here
    // does, so the tool has to refuse the pipe without waiting on such an open.
    ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"JSON into a device",
         {"extract", "corrupt.exr", "--json", "/dev/zero"},
         1,
         "/dev/zero: cannot write the file (not a regular file"},
        {"JSON into a named pipe",
         {"extract", "corrupt.exr", "--json", "pipe.json"},
         1,
         "pipe.json: cannot write the file (not a regular file"},
        {"audit's JSON into a device",
         {"audit", "corrupt.exr", "--json", "/dev/zero"},
         1,
         "/dev/zero: cannot write the file (not a regular file"},
        {"an image to standard output",
         {"extract", "corrupt.exr", "--output", "/dev/stdout"},
         2,
         "--output: '/dev/stdout' is a standard stream; this output is a file"},
        {"a preview to standard error",
         {"extract", "corrupt.exr", "--preview", "/dev/stderr"},
         2,
         "--preview: '/dev/stderr' is a standard stream"},
        {"exports of a processed image not written",
         {"extract", "corrupt.exr", "--output", "/dev/null", "--gltf", "x.gltf"},
         2,
         "--output: '/dev/null' writes no processed image, which the exports refer to"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(c.arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << Describe(run);
        // The prefix "hdri-lights: " is 13 characters long, so putting it before the rest gives
        // the same text only if the message really starts with it.
        EXPECT_EQ(run.err, "hdri-lights: " + run.err.substr(13)) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << Describe(run);
        // The first newline is also the last character: the refusal is exactly one line, with no
        // second message about the corrupt input.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << "\n" << Describe(run);
        EXPECT_EQ(run.out, "") << c.what;
    }
    // Nothing was created beside the two entries made above; x.gltf in particular is absent.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"corrupt.exr", "pipe.json"}));
#endif
}

// ---------------------------------------------------------------------------------------------
// The verbs agree

TEST(ToolVerbs, InfoGoesOnPastAFileItCannotReadAndExitsWithOne) {
    // The readable file stands between two missing ones, so the run must go on after a failure and
    // still report the one that comes later.
    const ToolRun run =
        RunTool({"info", "nosuch.exr", "studio.exr", "nosuch.hdr"}, zok_test::HdriDir());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    // A reverse search limited to position 0 can match only at the start, so this is a "starts
    // with" test.
    EXPECT_EQ(run.out.rfind("studio.exr\n  size        1024 x 512 pixels\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err,
              "hdri-lights: nosuch.exr: no such file\nhdri-lights: nosuch.hdr: no such file\n");
}

// The three verbs run here print the warning directly and must word it alike. batch collects its
// warnings instead, and its own test below covers the same image size.
TEST(ToolVerbs, EveryVerbWarnsOfAnImageThatIsNotTwoToOne) {
    TempDir dir;
    // For a height of 64 the width should be 128; 126 is two pixels short, which is already enough
    // for the warning but does not change the exit code.
    WriteSky(dir / "odd.pfm", 126, 64, {50.0f, 50.0f, 50.0f});
    const std::string warning =
        "hdri-lights: warning: odd.pfm: 126 x 64 is not 2:1; an equirectangular panorama is "
        "twice as wide as it is high\n";
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it then convert to the same vector.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"info", "odd.pfm"},
                                                      {"extract", "odd.pfm"},
                                                      {"audit", "odd.pfm"}}) {
        const ToolRun run = RunTool(arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, 0) << arguments[0] << "\n" << Describe(run);
        EXPECT_EQ(run.err, warning) << arguments[0];
        std::vector<std::string> quiet = arguments;
        quiet.push_back("--quiet");
        const ToolRun quietRun = RunTool(quiet, dir.path().string());
        EXPECT_EQ(quietRun.exitCode, 0) << arguments[0] << "\n" << Describe(quietRun);
        EXPECT_EQ(quietRun.err, "") << arguments[0];
        // --quiet may take away only the warning: the result on standard output stays the same to
        // the byte.
        EXPECT_EQ(quietRun.out, run.out) << arguments[0];
    }
}

// Looks at the help texts alone; what the option silences is checked by the tests that provoke
// warnings.
TEST(ToolVerbs, EveryVerbTakesQuiet) {
    std::vector<std::string> verbs = {"extract", "batch", "info", "audit"};
    const ToolRun help = RunTool({"--help"});
    if (help.out.find("view") != std::string::npos) {
        verbs.push_back("view");
    }
    for (const std::string& verb : verbs) {
        const ToolRun run = RunTool({verb, "--help"});
        EXPECT_EQ(run.exitCode, 0) << verb;
        EXPECT_NE(run.out.find("--quiet"), std::string::npos) << verb << "\n" << run.out;
    }
}

// ---------------------------------------------------------------------------------------------
// Valid results that are worth a second look

TEST(ToolDoubtfulResults, EachIsPointedOutAndQuietSilencesOnlyThat) {
    TempDir dir;
    // The sun's pixels hold 500 in B and 0 in R and G, far past the ratio of 100 to 1 that the
    // warning names.
    WriteSky(dir / "blue.pfm", 128, 64, {0.0f, 0.0f, 500.0f});
    // 3e38 still fits a float, whose largest value is about 3.4e38, but the sum of two such pixels
    // does not. The scale in the expected advice brings it to 3e38 x 1e-21 = 3e17, below the 1e18
    // it names.
    WriteSky(dir / "huge.pfm", 128, 64, {3e38f, 3e38f, 3e38f});
    // The first three cases are warnings: the run succeeds with 0 and --quiet empties standard
    // error. The last is an error, with exit code 1 and a message that --quiet must leave alone.
    // The thresholds sit at the extremes: 1e9 is far above the map's maximum of 13.323465, and
    // 1e-45 is about the smallest step above zero that a float can hold.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;  // on standard error
        bool error;           // said with --quiet too
    } cases[] = {
        {"no pixel passes the threshold",
         {"extract", Studio(), "--threshold", "1e9"},
         0,
         "hdri-lights: warning: " + Studio() +
             ": no light: no pixel passes the threshold 1e+09 (the detection map's maximum is "
             "13.323465); a lower --threshold, or --threshold-relative, finds the brightest "
             "areas\n",
         false},
        // (the component's result: with a share the whole-image area is sky, not a light)
        {"one light covers the whole image",
         {"extract", Studio(), "--threshold", "1e-45", "--min-share", "0"},
         0,
         "hdri-lights: warning: " + Studio() +
             ": light 1 covers 100 % of the image: the threshold 1e-45 takes nearly every pixel; "
             "a higher --threshold, or --threshold-relative, keeps the lights to the bright "
             "areas\n",
         false},
        {"a pure blue sun",
         {"extract", "blue.pfm", "--lights", "1"},
         0,
         "hdri-lights: warning: blue.pfm: light 1 is almost pure blue (its energy in B is at "
         "least 100 times that in R and in G): check the image's colour channels\n",
         false},
        {"values too large to sum",
         {"extract", "huge.pfm"},
         1,
         "hdri-lights: huge.pfm: light 1's colour is not finite: the image's values, up to "
         "3e+38, are too large to sum; scale the image by 1e-21 (so that no value passes 1e18) "
         "and extract again: the lights scale with it\n",
         true},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(c.arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << Describe(run);
        // The whole stream is compared, so a second, unexpected warning fails the case too.
        EXPECT_EQ(run.err, c.message) << c.what;
        std::vector<std::string> quiet = c.arguments;
        quiet.push_back("--quiet");
        const ToolRun quietRun = RunTool(quiet, dir.path().string());
        EXPECT_EQ(quietRun.exitCode, c.exitCode) << c.what;
        // With --quiet an error is still said word for word, while a warning leaves nothing
        // behind.
        EXPECT_EQ(quietRun.err, c.error ? c.message : "") << c.what;
        EXPECT_EQ(quietRun.out, run.out) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// batch: the warnings of every input in one place

TEST(ToolBatchWarnings, GatheredIntoTheSummaryAndTheManifestNeverPrintedAsTheyCome) {
    TempDir dir;
    fs::create_directory(dir / "in");
    // Four inputs share this warning because the summary names three and then writes "..."; with
    // three files the shortening would not be seen.
    for (const char* name : {"a.pfm", "b.pfm", "c.pfm", "d.pfm"}) {
        WriteSky(dir / ("in/" + std::string(name)), 126, 64, {50.0f, 50.0f, 50.0f});
    }
    // This image is 2:1, so it adds only the colour warning. With the four above that makes 5
    // warnings, and studio.exr adds none, for 6 inputs in all.
    WriteSky(dir / "in/blue.pfm", 128, 64, {0.0f, 0.0f, 500.0f});
    fs::copy_file(Studio(), dir / "in/studio.exr");

    const ToolRun run =
        RunTool({"batch", "in", "--out", "out", "--jobs", "2"}, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The colon matters: the summary's own "5 warnings:" does not contain "warning:", so this
    // finds only a warning printed in the single-input form.
    EXPECT_EQ(run.err.find("warning:"), std::string::npos) << run.err;
    const std::string counts = "batch: 6 inputs, 6 written, 0 up to date, 0 failed\n";
    const std::size_t summary = run.err.find(counts);
    ASSERT_NE(summary, std::string::npos) << run.err;
    // Compares everything after the counts line, so the warning summary must follow it directly
    // and be the last thing printed.
    EXPECT_EQ(run.err.substr(summary + counts.size()),
              "batch: 5 warnings: not 2:1 for 4 inputs (" + InFolder("a.pfm") + ", " +
                  InFolder("b.pfm") + ", " + InFolder("c.pfm") +
                  ", ...), a light of one colour channel for 1 input (" + InFolder("blue.pfm") +
                  "); each input's are in the manifest\n")
        << run.err;

    const std::string manifest = ReadWholeFile(dir / "out/hdri-lights-manifest.jsonl");
    // The manifest names an input relative to the input folder ("a.pfm"), while messages, here and
    // in its warnings, include the folder ("in/a.pfm").
    EXPECT_NE(manifest.find("{\"path\":\"a.pfm\",\"status\":\"done\",\"error\":\"\",\"lights\":"),
              std::string::npos)
        << manifest;
    // The closing "]}" and newline pin the warnings as the last field of the line, with this one
    // as the array's last entry.
    EXPECT_NE(manifest.find("\"warnings\":[\"" + JsonEscaped(InFolder("a.pfm")) +
                            ": 126 x 64 is not 2:1; an equirectangular panorama is twice as wide "
                            "as it is high\"]}\n"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("{\"path\":\"studio.exr\",\"status\":\"done\",\"error\":\"\","
                            "\"lights\":2,"),
              std::string::npos)
        << manifest;

    // A new output folder makes this a full run: all 6 inputs are written again instead of being
    // found up to date.
    const ToolRun quiet =
        RunTool({"batch", "in", "--out", "quiet", "--quiet"}, dir.path().string());
    ASSERT_EQ(quiet.exitCode, 0) << Describe(quiet);
    // Searched without a colon this time, so the summary's "warnings" must be gone as well; the
    // counts line checked next stays.
    EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
    EXPECT_NE(quiet.err.find("batch: 6 inputs, 6 written, 0 up to date, 0 failed\n"),
              std::string::npos)
        << quiet.err;
    // The manifest records them all the same
    EXPECT_NE(ReadWholeFile(dir / "quiet/hdri-lights-manifest.jsonl").find("is not 2:1"),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Exports name the processed image as their format can, or are refused

TEST(ToolExports, AProcessedImageNameTheFormatCannotCarryIsRefusedBeforeAnyWork) {
    TempDir dir;
    // The input is no image: a usage error came before it was read.
    WriteWholeFile(dir / "corrupt.exr", "this is not an image\n");
    // '@' delimits an asset path in USD text and '"' delimits a value in sIBL, so either would end
    // the name early. The quote case is left out on Windows, where a file name cannot hold that
    // character.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"an at sign in a USD asset path",
         {"extract", "corrupt.exr", "--output", "p@q.exr", "--usda", "s.usda"},
         "hdri-lights: --usda: 'p@q.exr': a USD stage cannot name a file with '@' in its name "
         "(it ends an asset path); name the processed image (--output) without it\n"},
#if !defined(_WIN32)
        {"a double quote in an sIBL value",
         {"extract", "corrupt.exr", "--output", "p\"q.exr", "--ibl", "s.ibl"},
         "hdri-lights: --ibl: 'p\"q.exr': the sIBL format cannot name a file with '\"' in its "
         "name (its values are quoted with no escape); name the processed image (--output) "
         "without it\n"},
#endif
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(c.arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, 2) << c.what << "\n" << Describe(run);
        EXPECT_EQ(run.err, c.message) << c.what;
    }
    // Neither the processed image nor the export exists: the refusal came before any output was
    // started.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"corrupt.exr"});

    // In a batch the input whose name the format cannot carry fails and the others go on
    fs::create_directory(dir / "in");
    fs::copy_file(Studio(), dir / "in/plain.exr");
    fs::copy_file(Studio(), dir / "in/sky@dawn.exr");
    const ToolRun batch = RunTool({"batch", "in", "--out", "out", "--usda"}, dir.path().string());
    // One failed input makes the batch exit with 1, not the 2 that the same complaint gives as a
    // usage error of a single extract.
    EXPECT_EQ(batch.exitCode, 1) << Describe(batch);
    EXPECT_NE(batch.err.find("failed: " + InFolder("sky@dawn.exr") +
                             ": --usda: 'sky@dawn.exr.processed.exr': a USD stage cannot name a "
                             "file with '@' in its name"),
              std::string::npos)
        << batch.err;
    // The failed input leaves nothing, not even its JSON, while plain.exr has all three of its
    // outputs.
    EXPECT_EQ(tool_test::SortedEntries(dir.path() / "out"),
              (std::vector<std::string>{"hdri-lights-manifest.jsonl", "plain.exr.json",
                                        "plain.exr.processed.exr", "plain.exr.usda"}));
    EXPECT_NE(ReadWholeFile(dir / "out/plain.exr.usda")
                  .find("asset inputs:texture:file = @plain.exr.processed.exr@"),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// info on many workers

TEST(ToolInfoJobs, ManyWorkersPrintWhatOneDoesInTheOrderGiven) {
    TempDir dir;
    WriteSky(dir / "odd.pfm", 126, 64, {50.0f, 50.0f, 50.0f});
    WriteWholeFile(dir / "corrupt.exr", "this is not an image\n");
    std::vector<std::string> inputs;
    // Three rounds repeat every input, so that the workers have more to do at once and a result
    // printed out of turn has more chances to show.
    for (int round = 0; round < 3; ++round) {
        for (const char* name : zok_test::kBundledHdris) {
            inputs.push_back(zok_test::HdriDir() + "/" + name + ".exr");
        }
        // One input that only warns and two that fail end each round, which mixes messages on
        // standard error in among the results whose order is compared.
        inputs.insert(inputs.end(), {"odd.pfm", "nosuch.exr", "corrupt.exr"});
    }
    for (const char* json : {"", "--json"}) {
        std::vector<std::string> one = {"info", "--jobs", "1"};
        // The empty string stands for the plain text form; it is not passed on, as the tool would
        // receive it as an empty argument.
        if (*json != '\0') {
            one.push_back(json);
        }
        one.insert(one.end(), inputs.begin(), inputs.end());
        std::vector<std::string> many = one;
        // Index 2 is the value after "--jobs". Whatever is added to the command goes behind it, so
        // the two runs differ in the number of workers alone.
        many[2] = "7";
        const ToolRun serial = RunTool(one, dir.path().string());
        const ToolRun parallel = RunTool(many, dir.path().string());
        // Both exit with 1 because of the missing and the corrupt input, however the work is
        // shared out.
        EXPECT_EQ(serial.exitCode, 1) << Describe(serial);
        EXPECT_EQ(parallel.exitCode, 1) << Describe(parallel);
        // Equal output alone would also hold if both runs had the same wrong order; the check of
        // the text form below compares it with the order of the arguments.
        EXPECT_EQ(parallel.out, serial.out) << json;
        EXPECT_EQ(parallel.err, serial.err) << json;
        if (*json == '\0') {
            // The descriptions' first lines name the readable inputs in the order given
            std::string described;
            std::string expected;
            std::istringstream lines(parallel.out);
            for (std::string line; std::getline(lines, line);) {
                // Only a description's first line, the input's name, starts without a space; its
                // details are indented and blank lines are skipped.
                described += !line.empty() && line[0] != ' ' ? line + "\n" : "";
            }
            for (const std::string& input : inputs) {
                // odd.pfm stays in the expected list: it draws a warning but is readable, so it is
                // described.
                expected += input == "nosuch.exr" || input == "corrupt.exr" ? "" : input + "\n";
            }
            EXPECT_EQ(described, expected);
        }
    }
    EXPECT_NE(RunTool({"info", "--jobs", "0", "odd.pfm"}, dir.path().string())
                  .err.find("--jobs: must be at least 1, got 0"),
              std::string::npos);
}

// The note is no warning and no error: the run that prints it still exits with 0.
TEST(ToolBatchWarnings, QuietAlsoSilencesTheNoteOfAFileNamedTwice) {
    TempDir dir;
    fs::create_directory(dir / "in");
    WriteSky(dir / "in/a.pfm", 128, 64, {50.0f, 50.0f, 50.0f});
    // "in/a.pfm" and "./in/a.pfm" are two spellings of one file, so comparing the arguments as
    // text would not show that they are the same.
    const std::vector<std::string> twice = {"batch", InFolder("a.pfm"),
                                            (fs::path(".") / "in" / "a.pfm").string()};
    std::vector<std::string> loud = twice;
    // Each run has its own output folder, so the second does not meet the results of the first.
    loud.insert(loud.end(), {"--out", "loud"});
    std::vector<std::string> quiet = twice;
    quiet.insert(quiet.end(), {"--out", "quiet", "--quiet"});
    const ToolRun said = RunTool(loud, dir.path().string());
    const ToolRun silent = RunTool(quiet, dir.path().string());
    EXPECT_EQ(said.exitCode, 0) << Describe(said);
    EXPECT_EQ(silent.exitCode, 0) << Describe(silent);
    EXPECT_NE(said.err.find("hdri-lights: note: "), std::string::npos) << said.err;
    EXPECT_EQ(silent.err.find("note:"), std::string::npos) << silent.err;
}

}  // namespace

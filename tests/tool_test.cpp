// hdri-lights end to end: the binary run as a user or a pipeline runs it, its outputs read
// back and held to the library's own results and to the reference results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <half.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "interface/ZOKVisHDRILightVersion.h"
#include "scene/energy_audit.h"
#include "scene/light_quantities.h"
#include "test_support.h"
#include "tool/tool_runner.h"
#include "tools/hdri-lights/lights_json.h"
#include "tools/hdri-lights/utf8_paths.h"

namespace {

namespace fs = std::filesystem;
using hdri_lights::PathFromUtf8;
using hdri_lights::Utf8FromPath;
using tool_test::ReadWholeFile;
using tool_test::RunTool;
using tool_test::SortedEntries;
using tool_test::TempDir;
using tool_test::ToolRun;
using tool_test::WriteWholeFile;

/// Everything a run printed, for failure messages.
std::string Describe(const ToolRun& run) {
    // Each stream is cut to 2000 characters, since a run may print a long JSON line. substr
    // accepts a shorter string, so brief output is shown whole.
    return "exit code " + std::to_string(run.exitCode) + "\n--- stdout:\n" +
           run.out.substr(0, 2000) + "\n--- stderr:\n" + run.err.substr(0, 2000);
}

/// The tool's options for the component's literal result: no cut of weak lights.
const std::vector<std::string> kLiteral = {"--min-share", "0"};

/// A path as the JSON writes it inside a string: with its backslashes (Windows' separators)
/// escaped.
std::string JsonEscaped(std::string path) {
    // The step of 2 passes both the inserted backslash and the original one, which the insertion
    // moved along by one. With a step of 1 the original would be found again and the loop would
    // not end. For a\b the match is at 1, the text becomes a\\b and the search goes on at 3.
    for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2) {
        path.insert(at, 1, '\\');
    }
    return path;
}

// Counts line breaks and not lines of text, so a last line without its line break is not counted.
std::size_t CountLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

/// The library's own extraction of an HDRI in the bundled directory, as a host runs it.
struct LibraryRun {
    // Kept beside the result because some tests compare the processed image with the untouched
    // source value by value.
    zok_test::ImageRef source;
    // Built from result.processedImage by RunLibrary, so that tests can hand the image to the
    // comparison helpers.
    zok_test::ImageRef processed;
    ZOKVisHDRILightResult result;
    std::string json;  // with `name` as the source, as the tool writes it when given `name`
};

// Returns through the run argument because ASSERT macros need a function that returns void. A
// failed assertion leaves only this function, not the test that called it. The parameters come by
// value, so setting the image here does not touch the caller's copy.
void RunLibrary(const std::string& name, ZOKVisHDRILightParameters parameters, LibraryRun& run) {
    run.source = zok_test::ImageRef(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/" + name).c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(run.source) << name;
    parameters.image = run.source.get();
    // The instance has to live until the light quantities below are computed, as they are asked
    // from it. It is destroyed when the function returns, while the result and the images stay in
    // run.
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
        ZOKIVisHDRILightProcessing::CreateInstance());
    ASSERT_EQ(instance->ExtractLights(parameters, run.result), 0) << name;
    run.processed = zok_test::ImageRef(run.result.processedImage);
    int32_t width = 0;
    int32_t height = 0;
    run.source->GetSize(width, height);
    // The text comes from the tool's own formatter, so comparing it with the binary's output tests
    // the lights and not the layout. The layout is held by the tests that compare with the stored
    // reference files.
    run.json = FormatLightsJson(
        name, width, height, run.result,
        zok::scene::LightQuantitiesOf(*instance, *run.source.get(), run.result, parameters));
}

/// The tool's JSON without the scene library's keys of each light (they come last in each),
/// for comparison with the reference results, which hold the component's keys only.
std::string WithoutRunRecord(const std::string& json);
// Copies the text in pieces, leaving out each stretch from the irradiance key up to the closing
// brace of its light. An object that reads a, irradiance, b and a brace keeps a and the brace.
// This relies on the scene keys holding arrays and plain values, as a nested object would end the
// cut too early.
std::string ComponentKeys(const std::string& json) {
    // The scene keys run from "irradiance" to the end of their light's object. Searched by
    // hand: std::regex trips GCC 12's uninitialised-use warning in the sanitizer build.
    const std::string sceneKeys = ", \"irradiance\": ";
    std::string kept;
    std::size_t from = 0;
    for (std::size_t at = json.find(sceneKeys); at != std::string::npos;
         at = json.find(sceneKeys, from)) {
        kept.append(json, from, at - from);
        // The next piece starts at the brace itself, so the brace is kept. If there is no brace,
        // find returns the largest value and min turns it into the text's length, so the last
        // append adds nothing instead of throwing.
        from = std::min(json.find('}', at), json.size());
    }
    kept.append(json, from);
    return WithoutRunRecord(kept);
}

/// A JSON line without the members the tool adds after "lights" (settings, run facts, tool).
std::string WithoutRunRecord(const std::string& json) {
    // The marker starts with the bracket that closes the lights. later + 1 keeps that bracket, and
    // the added brace and line break close the object again. Text without the marker comes back
    // unchanged, so a library JSON can pass through too.
    const std::size_t later = json.find("], \"settings\": ");
    return later == std::string::npos ? json : json.substr(0, later + 1) + "}\n";
}

/// Where two JSON texts first differ: the field, the light it belongs to and both values.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
    // Stops at the first unequal byte or at the end of the shorter text. If one text merely
    // continues the other, the position is the shorter one's length and the two are still reported
    // as different.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    if (at == actual.size() && at == expected.size()) {
        return "identical";
    }
    // Walks back from the difference to the nearest key. For "width": 12 against 13 the difference
    // is at byte 10, the quote that ends the key at 6 and the opening quote at 0, which gives
    // width. Before any key has been passed the field is shown as a question mark.
    const std::size_t keyEnd = actual.rfind("\": ", at);
    const std::size_t keyStart = keyEnd == std::string::npos ? 0 : actual.rfind('"', keyEnd - 1);
    const std::string key =
        keyEnd == std::string::npos ? "?" : actual.substr(keyStart + 1, keyEnd - keyStart - 1);
    // Counts the light objects that begin before the difference, so the number is 1-based like the
    // ranks in the table. It stays 0 for a difference ahead of the lights, and the message then
    // leaves the light out.
    std::size_t light = 0;
    for (std::size_t p = actual.find("{\"verticalAngle\""); p != std::string::npos && p < at;
         p = actual.find("{\"verticalAngle\"", p + 1)) {
        ++light;
    }
    // Widens the position to the whole value, from after the last space or bracket up to the next
    // comma or closing mark. Both texts agree before that position, so the start found is the same
    // in each and the two values line up.
    const auto token = [at](const std::string& text) {
        std::size_t start = text.find_last_of(" [", at == 0 ? 0 : at - 1);
        start = start == std::string::npos ? 0 : start + 1;
        const std::size_t end = text.find_first_of(",]}", at);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    return "first difference at byte " + std::to_string(at) + ", field \"" + key + "\"" +
           (light > 0 ? " of light " + std::to_string(light) : std::string()) + ": tool wrote " +
           token(actual) + ", expected " + token(expected);
}

/// First pixel and channel where two images' R, G, B differ in their bits, or "".
std::string FirstPixelDifference(ZOKPixelImage* a, ZOKPixelImage* b) {
    int32_t wa = 0, ha = 0, wb = 0, hb = 0;
    a->GetSize(wa, ha);
    b->GetSize(wb, hb);
    // Checked first, because the loops below use the first image's size for both.
    if (wa != wb || ha != hb) {
        return "sizes differ";
    }
    for (int32_t y = 0; y < ha; ++y) {
        for (int32_t x = 0; x < wa; ++x) {
            const float* pa = zok_test::PixelAt(a, x, y);
            const float* pb = zok_test::PixelAt(b, x, y);
            // Only R, G and B are compared, so an image with an alpha channel can be held against
            // one without.
            for (int k = 0; k < 3; ++k) {
                // Comparing bits tells 0 from -0 and treats a NaN as equal to the same NaN, where
                // comparing the floats would do the opposite in both cases.
                if (zok_test::Bits(pa[k]) != zok_test::Bits(pb[k])) {
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                           std::to_string(k) + ": " + std::to_string(pa[k]) + " vs " +
                           std::to_string(pb[k]);
                }
            }
        }
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Errors

struct ErrorCase {
    // A label for failure output. It is not unique, so the printed run goes with it in the main
    // checks.
    const char* what;
    std::vector<std::string> arguments;  // "@HDRI@" stands for the bundled directory
    // 2 for a refused command line or setting, 1 for an input that cannot be read or an output
    // that cannot be written.
    int exitCode;
    std::string message;  // part of the one line on standard error
};

// Where a limit depends on the input or on another option, the message has to show it: a reduction
// of 1000 is refused for an image of 1024 x 512 with 512 as the largest value, and a dome height
// of 2 is refused against a radius of 1. Rows with a batch command check that the same settings
// are refused there as well.
const ErrorCase kErrorCases[] = {
    {"missing input", {"extract", "nosuch.exr"}, 2, "nosuch.exr: no such file"},
    {"directory as input", {"extract", "adir"}, 2, "adir: is a directory"},
    {"info of a missing input", {"info", "nosuch.exr"}, 1, "nosuch.exr: no such file"},
    {"corrupt input",
     {"extract", "corrupt.exr", "--json", "keep.json"},
     1,
     "corrupt.exr: not a readable image"},
    {"truncated input",
     {"extract", "truncated.exr", "--output", "p.exr"},
     1,
     "truncated.exr: a damaged OpenEXR file (Error reading pixel data"},
    {"OpenEXR layers without plain colour channels",
     {"extract", "layered.exr"},
     1,
     "layered.exr: an OpenEXR file without the channels R, G and B or Y (it has diffuse.B, "
     "diffuse.G, diffuse.R)"},
    {"OpenEXR with red and green only",
     {"extract", "red-green.exr"},
     1,
     "red-green.exr: an OpenEXR file without the channels R, G and B or Y (it has G, R)"},
    {"8-bit PNG",
     {"extract", "picture.png"},
     1,
     "picture.png: a PNG picture, which holds no high-dynamic-range data"},
    {"8-bit JPEG",
     {"info", "photo.jpg"},
     1,
     "photo.jpg: a JPEG picture, which holds no high-dynamic-range data"},
    {"threshold not a number",
     {"extract", "@HDRI@/studio.exr", "--threshold", "abc"},
     2,
     "--threshold: 'abc' is not a number"},
    {"threshold with trailing text",
     {"extract", "@HDRI@/studio.exr", "--threshold", "1.5x"},
     2,
     "--threshold: '1.5x' is not a number"},
    {"threshold beyond a float",
     {"extract", "@HDRI@/studio.exr", "--threshold", "1e60"},
     2,
     "--threshold: '1e60' is out of range for a float"},
    {"dome radius NaN",
     {"extract", "@HDRI@/studio.exr", "--dome-radius", "nan"},
     2,
     "--dome-radius: 'nan' is not a finite number"},
    {"lights not a number",
     {"extract", "@HDRI@/studio.exr", "--lights", "two"},
     2,
     "--lights: 'two' is not an integer"},
    {"reduction 0",
     {"extract", "@HDRI@/studio.exr", "--reduction", "0"},
     2,
     "--reduction: must be at least 1, got 0"},
    {"reduction negative",
     {"batch", "@HDRI@/studio.exr", "--out", "o", "--reduction", "-3"},
     2,
     "--reduction: must be at least 1, got -3"},
    {"dilation passes fractional",
     {"extract", "@HDRI@/studio.exr", "--dilation-passes", "1.5"},
     2,
     "--dilation-passes: '1.5' is not an integer"},
    {"unknown mode",
     {"extract", "@HDRI@/studio.exr", "--mode", "foo"},
     2,
     "--mode: unknown mode 'foo'"},
    {"unknown axis",
     {"extract", "@HDRI@/studio.exr", "--rotate", "w:10"},
     2,
     "--rotate: unknown axis 'w'"},
    {"rotation without angle",
     {"extract", "@HDRI@/studio.exr", "--rotate", "z"},
     2,
     "--rotate: expected AXIS:DEGREES"},
    {"rotation angle not a number",
     {"extract", "@HDRI@/studio.exr", "--rotate", "z:ten"},
     2,
     "--rotate: 'ten' is not a number"},
    {"orientation too short",
     {"extract", "@HDRI@/studio.exr", "--orientation", "1,0,0,0,0,1,0,0,0,0,1"},
     2,
     "--orientation: expected 12 comma-separated numbers, got 11"},
    {"orientation entry not a number",
     {"extract", "@HDRI@/studio.exr", "--orientation", "1,0,0,0,0,x,0,0,0,0,1,0"},
     2,
     "--orientation: 'x' is not a number"},
    {"output of unknown format",
     {"extract", "@HDRI@/studio.exr", "--output", "out.png"},
     2,
     "--output: cannot tell the image format of 'out.png'"},
    {"preview not PNG",
     {"extract", "@HDRI@/studio.exr", "--preview", "p.jpg"},
     2,
     "--preview: 'p.jpg' is not a PNG file name"},
    {"export without the processed image",
     {"extract", "@HDRI@/studio.exr", "--gltf", "scene.gltf"},
     2,
     "--gltf: needs --output: the export refers to the processed image"},
    {"export without solid-angle weighting",
     {"extract", "@HDRI@/studio.exr", "--output", "p.exr", "--usda", "s.usda", "--no-solid-angle"},
     2,
     "--usda: cannot export with --no-solid-angle"},
    {"unknown aim",
     {"extract", "@HDRI@/studio.exr", "--output", "p.exr", "--ibl", "s.ibl", "--aim", "centre"},
     2,
     "--aim: expected energy or component, got 'centre'"},
    {"lux scale not above 0",
     {"extract", "@HDRI@/studio.exr", "--output", "p.exr", "--blender", "s.py", "--lux-scale", "0"},
     2,
     "--lux-scale: must be above 0, got 0"},
    {"unknown option", {"extract", "@HDRI@/studio.exr", "--bogus"}, 2, "--bogus"},
    {"no command", {}, 2, "no command given (extract, batch, "},
    {"unknown command", {"frob"}, 2, "unknown command 'frob'"},
    {"repeated option",
     {"extract", "@HDRI@/studio.exr", "--lights", "1", "--lights", "2"},
     2,
     "--lights: given more than once"},
    {"missing value", {"extract", "@HDRI@/studio.exr", "--json"}, 2, "--json: needs a value"},
    {"missing input", {"extract"}, 2, "missing INPUT; see 'hdri-lights extract --help'"},
    {"threshold 0",
     {"extract", "@HDRI@/studio.exr", "--threshold", "0"},
     2,
     "--threshold: must be greater than 0, got 0"},
    {"threshold negative",
     {"batch", "@HDRI@/studio.exr", "--out", "o", "--threshold", "-1"},
     2,
     "--threshold: must be greater than 0, got -1"},
    {"reduction leaving no map",
     {"extract", "@HDRI@/studio.exr", "--reduction", "1000"},
     2,
     "--reduction: 1000 leaves no detection map for this 1024 x 512 image (at most 512)"},
    {"negative dome radius",
     {"extract", "@HDRI@/studio.exr", "--dome-radius", "-1"},
     2,
     "--dome-radius: must be at least 0, got -1"},
    {"dome height above its radius",
     {"extract", "@HDRI@/studio.exr", "--dome-radius", "1", "--dome-height", "2"},
     2,
     "--dome-height: must be below --dome-radius (1) in size, got 2"},
    {"all-zero orientation",
     {"extract", "@HDRI@/studio.exr", "--orientation", "0,0,0,0,0,0,0,0,0,0,0,0"},
     2,
     "--orientation: its 3 x 3 part is singular"},
    {"dilation passes beyond reason",
     {"extract", "@HDRI@/studio.exr", "--dilation-passes", "1000000"},
     2,
     "--dilation-passes: must be between 0 and 100, got 1000000"},
    {"unknown pixel type",
     {"extract", "@HDRI@/studio.exr", "--output", "o.exr", "--pixel-type", "double"},
     2,
     "--pixel-type: unknown pixel type 'double'"},
    {"unknown compression",
     {"extract", "@HDRI@/studio.exr", "--output", "o.exr", "--compression", "lzma"},
     2,
     "--compression: unknown compression 'lzma'"},
    {"batch without --out", {"batch", "@HDRI@/studio.exr"}, 2, "--out"},
    {"batch with no jobs",
     {"batch", "@HDRI@/studio.exr", "--out", "o", "--jobs", "0"},
     2,
     "--jobs: must be at least 1, got 0"},
    {"extract with no threads",
     {"extract", "@HDRI@/studio.exr", "--threads", "0"},
     2,
     "--threads: must be at least 1, got 0"},
    {"threads beyond what any machine uses",
     {"extract", "@HDRI@/studio.exr", "--threads", "100000"},
     2,
     "--threads: must be between 1 and 1024, got 100000"},
    {"a flag given a value it cannot take",
     {"extract", "@HDRI@/studio.exr", "--no-blur=maybe"},
     2,
     "--no-blur: 'maybe' is not true or false; see 'hdri-lights extract --help'"},
    {"info's flag given a file name",
     {"info", "--json=out.json", "@HDRI@/studio.exr"},
     2,
     "--json: 'out.json' is not true or false"},
#if defined(HDRI_LIGHTS_VIEWER)  // builds without the viewer have no `view` command
    {"viewer port beyond 65535",
     {"view", "@HDRI@/studio.exr", "--no-open", "--port", "70000"},
     2,
     "--port: must be between 0 and 65535, got 70000"},
    {"viewer port not a number",
     {"view", "@HDRI@/studio.exr", "--no-open", "--port", "abc"},
     2,
     "--port: 'abc' is not an integer"},
#endif
    {"batch with no threads",
     {"batch", "@HDRI@/studio.exr", "--out", "o", "--threads", "-2"},
     2,
     "--threads: must be at least 1, got -2"},
    {"batch into a file",
     {"batch", "@HDRI@/studio.exr", "--out", "keep.json"},
     2,
     "--out: keep.json is not a directory"},
    {"JSON into a missing directory",
     {"extract", "@HDRI@/studio.exr", "--json", "missing/out.json"},
     1,
     "missing/out.json: cannot write the file"},
    {"HDR output into a missing directory",
     {"extract", "@HDRI@/studio.exr", "--output", "missing/out.hdr"},
     1,
     "missing/out.hdr: cannot write the file (No such file or directory)"},
    {"EXR output into a missing directory",
     {"extract", "@HDRI@/studio.exr", "--output", "missing/out.exr"},
     1,
     "missing/out.exr: cannot write the file (No such file or directory)"},
    {"preview into a missing directory",
     {"extract", "@HDRI@/studio.exr", "--preview", "missing/p.png"},
     1,
     "missing/p.png: cannot write the file"},
};

/// Writes an 8 x 4 OpenEXR file of 32-bit float channels with these names.
void WriteExrChannels(const std::string& path, const std::vector<std::string>& names) {
    constexpr int kWidth = 8;
    constexpr int kHeight = 4;
    // Holds 8 * 4 = 32 values that all channels read from. The channels' names matter to the
    // tests, their contents do not.
    std::vector<float> values(kWidth * kHeight, 2.0f);
    Imf::Header header(kWidth, kHeight);
    Imf::FrameBuffer frame;
    for (const std::string& name : names) {
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        // Each slice points at the start of the same buffer, with 4 bytes between pixels and 32
        // between rows. The name has to match the one put in the header, since OpenEXR pairs
        // channels and slices by name.
        frame.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data()),
                                      sizeof(float), sizeof(float) * kWidth));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    // Writes all four rows from the shared buffer. The file is completed and closed when the
    // OutputFile object goes out of scope at the end of the function, so callers can use it at
    // once.
    file.writePixels(kHeight);
}

// Makes the broken inputs once, then runs the tool on each row and compares the exit code, both
// streams and the folder. Checks inside the loop use EXPECT, so one wrong message does not hide
// the rows after it.
TEST(ToolErrors, EachErrorHasItsExitCodeAndOneLine) {
    TempDir dir;
    // Names with a prefix are layers, so this file has colour data but no plain R, G and B. The
    // message has to list the channels that were found.
    WriteExrChannels(dir / "layered.exr", {"diffuse.R", "diffuse.G", "diffuse.B"});
    WriteExrChannels(dir / "red-green.exr", {"R", "G"});
    WriteWholeFile(dir / "corrupt.exr", "this is not an image\n");
    const std::string exr = ReadWholeFile(zok_test::HdriDir() + "/studio.exr");
    // Cutting to a third leaves the header in place and drops pixel data, which leads to the
    // damaged-file message. Text that is no image at all, as in corrupt.exr, leads to another
    // message.
    WriteWholeFile(dir / "truncated.exr", exr.substr(0, exr.size() / 3));
    WriteWholeFile(dir / "picture.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest of it");
    // The bytes are the start of a JPEG file, and the rest is plain text. The name ends in .jpg as
    // well, so this case does not show which of the two the tool goes by.
    WriteWholeFile(dir / "photo.jpg", "\xFF\xD8\xFF\xE0 rest of it");
    fs::create_directory(dir / "adir");
    WriteWholeFile(dir / "keep.json", "old\n");
    // The snapshot has to follow the last fixture, as every case is compared with it.
    const std::vector<std::string> before = dir.Entries();

    for (const ErrorCase& c : kErrorCases) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments) {
            // Only an argument that begins with the placeholder is changed. The copy made above is
            // needed because the table is constant.
            if (argument.rfind("@HDRI@", 0) == 0) {
                argument = zok_test::HdriDir() + argument.substr(6);
            }
        }
        const ToolRun run = RunTool(arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << Describe(run);
        EXPECT_EQ(CountLines(run.err), 1u) << c.what << "\n" << Describe(run);
        // The program's name must open the line, so that a message can be traced to the tool in
        // the output of a longer pipeline.
        EXPECT_EQ(run.err.rfind("hdri-lights: ", 0), 0u) << c.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << c.what << ": expected \"" << c.message << "\"\n"
            << Describe(run);
        EXPECT_EQ(run.out, "") << c.what;
        // Nothing written, not even in part, and what was there is intact
        EXPECT_EQ(dir.Entries(), before) << c.what;
        // Two rows name keep.json, once as a JSON output after a corrupt input and once as the
        // batch output folder. Both must leave its text alone.
        EXPECT_EQ(ReadWholeFile(dir / "keep.json"), "old\n") << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// No output may destroy the source or another output

struct GuardCase {
    // Also printed when a row is skipped, so the log shows which case did not run.
    const char* what;
    std::vector<std::string> arguments;  // run in a folder holding same.exr, link.exr, hard.exr
    std::string message;
    // False unless a row says otherwise, so only the rows that use link.exr are skipped where
    // links cannot be made.
    bool throughSymlink = false;
};

// The rows need two kinds of comparison. hard.exr shares no part of its path with the input, so
// only the identity of the file reveals it. The two colliding outputs do not exist yet, so only
// their paths can be compared, with ./p.png and p.png counted as one.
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

// The refusal must come before any writing, so each row is checked for exit code 2, an unchanged
// listing and an unchanged source.
TEST(ToolGuard, NoOutputMayBeTheInputOrAnotherOutput) {
    TempDir dir;
    // Works on a copy, because a failing case may overwrite its input and the bundled image is
    // shared with other tests.
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", dir / "same.exr");
    std::error_code symlinkError;
    // The overload with an error code does not throw, so a system that refuses links loses two
    // rows and not the whole test. The target is relative to the folder that holds the link.
    fs::create_symlink("same.exr", dir / "link.exr", symlinkError);
    // The hard link has no such allowance: a failure throws and ends the test.
    fs::create_hard_link(dir / "same.exr", dir / "hard.exr");
    const std::string original = ReadWholeFile(dir / "same.exr");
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
        // Compared inside EXPECT_TRUE so that a failure does not print two whole images as text.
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
    // One pipe for each kind of writer: JSON, OpenEXR, Radiance and PNG. Nothing reads from them,
    // so a tool that opened one for writing in the usual way would block until a reader came.
    for (const char* pipe : kPipes) {
        ASSERT_EQ(mkfifo((dir / pipe).c_str(), 0600), 0) << pipe;
    }
    // Includes the pipes. A temporary file left beside a target would show up as an extra entry.
    const std::vector<std::string> before = dir.Entries();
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
        // The command line itself is valid, so the refusal counts as a failed write with code 1,
        // unlike the refused overwrites above, which give 2.
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << Describe(run);
        EXPECT_EQ(CountLines(run.err), 1u) << c.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find(c.target + ": cannot write the file (not a regular file"),
                  std::string::npos)
            << c.what << "\n"
            << Describe(run);
        EXPECT_EQ(dir.Entries(), before) << c.what;
        for (const char* pipe : kPipes) {
            // The listing compares names only and would not notice a pipe replaced by a plain file
            // of the same name, so the type is checked too. All four are looked at after each run.
            EXPECT_EQ(fs::status(dir / pipe).type(), fs::file_type::fifo) << c.what << " " << pipe;
        }
    }
#endif
}

// ---------------------------------------------------------------------------------------------
// Never a quiet bad result

/// Writes the R, G, B of `image` as a half-float OpenEXR file, as most HDRIs ship.
void WriteHalfExr(const std::string& path, ZOKPixelImage* image) {
    int32_t width = 0;
    int32_t height = 0;
    image->GetSize(width, height);
    const std::size_t nPixels = static_cast<std::size_t>(width) * height;
    // The source may have more channels than three. The count is the distance between pixels when
    // reading, so an alpha value is stepped over.
    const std::size_t channels = static_cast<std::size_t>(image->GetChannelCount());
    // Packed as R, G, B for each pixel without alpha, which is the layout the slices below
    // describe.
    std::vector<half> halves(nPixels * 3);
    for (std::size_t i = 0; i < nPixels; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            // Infinity and NaN stay what they are in the conversion to half, so the bad pixels
            // reach the file. A finite value too large for a half would become infinite as well.
            halves[i * 3 + k] = half(image->GetPixelData()[i * channels + k]);
        }
    }
    Imf::Header header(width, height);
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B"};
    for (std::size_t k = 0; k < 3; ++k) {
        header.channels().insert(names[k], Imf::Channel(Imf::HALF));
        // Each channel starts k halves into the buffer and then moves on by whole pixels. A half
        // has 2 bytes, so the strides are 6 bytes for a pixel and 6144 for a row of 1024.
        frame.insert(names[k], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.data() + k),
                                          3 * sizeof(half), 3 * sizeof(half) * width));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
}

// Two files are made from the same damaged image, one in half and one in 32-bit float, because the
// replacement for +inf depends on the stored type. Without the repair option the run has to fail
// and write nothing.
TEST(ToolNonFinite, AnInputWithNonFinitePixelsFailsOrIsRepairedAndSaysSo) {
    TempDir dir;
    // The studio with one +inf inside its brightest area and one NaN in the dark
    zok_test::ImageRef studio(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/studio.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(studio);
    LibraryRun library;
    RunLibrary("studio.exr", ZOKVisHDRILightParameters(), library);
    // The strongest light shows where the bright area lies. A horizontal angle of pi/2 gives (1.5
    // - 0.5) * 512 = column 512, the middle of the 1024 columns, and larger angles lie further
    // left.
    const ZOKVisHDRILight& best = library.result.lights[0];
    const auto column =
        static_cast<int32_t>(std::lround((1.5 - best.horizontalAngle / ZOKPI) * 512));
    // A vertical angle of 0 gives 0.5 * 512 = row 256, the middle of the image, and pi/4 gives row
    // 384. Rows are therefore counted from the end with negative angles.
    const auto row = static_cast<int32_t>(std::lround((best.verticalAngle / ZOKPI + 0.5) * 512));
    // One channel of each of two pixels is changed. The messages below count pixels and not
    // values, which is why they speak of 2.
    zok_test::PixelAt(studio.get(), column, row)[0] = zok_test::kInf;
    zok_test::PixelAt(studio.get(), 3, 500)[1] = zok_test::kNaN;
    // PFM stores the 32-bit floats as they are, so the infinity and the NaN survive in the file.
    ASSERT_EQ(studio->WriteToFile(ZOKString("PFM"), ZOKString((dir / "bad.pfm").c_str())), 0);
    WriteHalfExr(dir / "bad.exr", studio.get());

    const char* const kRepairHint = "--repair-non-finite replaces them";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> messages;  // each on standard error
    } cases[] = {
        {"not repaired",
         {"bad.exr"},
         1,
         {"hdri-lights: bad.exr: ", " is not finite: 2 pixels are not finite (NaN or infinite); ",
          kRepairHint}},
        {"half float, repaired (+inf becomes 65504)",
         {"bad.exr", "--repair-non-finite"},
         0,
         {"hdri-lights: warning: bad.exr: 2 pixels were not finite (NaN or infinite) and "
          "repaired\n"}},
        {"32-bit float, repaired (+inf becomes the image's largest value, as the largest float "
         "overflows the lights' sums)",
         {"bad.pfm", "--repair-non-finite"},
         0,
         {"hdri-lights: warning: bad.pfm: 2 pixels were not finite (NaN or infinite) and "
          "repaired\n",
          "hdri-lights: warning: bad.pfm: +inf replaced by the image's largest finite value "}},
    };
    for (const auto& c : cases) {
        const std::string out = dir / "out";
        // Each case starts with an empty output folder. Otherwise the files of a successful case
        // could be taken for the output of the next one.
        fs::remove_all(out);
        fs::create_directory(out);
        std::vector<std::string> arguments = {"extract", "--json", "out/l.json", "--output",
                                              "out/p.exr"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << Describe(run);
        for (const std::string& message : c.messages) {
            EXPECT_NE(run.err.find(message), std::string::npos)
                << c.what << ": expected \"" << message << "\"\n"
                << Describe(run);
        }
        // A refused input must leave the folder empty, and there is no JSON to look at, so the
        // remaining checks are passed over.
        if (c.exitCode != 0) {
            EXPECT_TRUE(SortedEntries(out).empty()) << c.what;
            continue;
        }
        const std::string json = ReadWholeFile(out + "/l.json");
        // JSON has no way to write NaN or infinity, so a number that is not finite would appear as
        // null. The search ends at the settings, as only the lights and the values before them are
        // meant here.
        EXPECT_EQ(json.substr(0, json.find("\"settings\"")).find("null"), std::string::npos)
            << json;
        EXPECT_EQ(SortedEntries(out), (std::vector<std::string>{"l.json", "p.exr"})) << c.what;
        // Besides the warning on standard error, the JSON has to record that pixels were repaired,
        // so that a program reading only the file can tell.
        EXPECT_NE(json.find("\"run\": {\"threshold\": 1.4, \"nonFinitePixels\": 2, "
                            "\"nonFiniteRepaired\": true"),
                  std::string::npos)
            << json;
    }
}

TEST(ToolCuts, DroppedLightsAreasAreTheSourceAgain) {
    // studio's four areas: intensities 0.63, 0.34, 0.155 and 2.8e-7; 15328, 8144, 5680 and 1
    // pixels
    const struct {
        // The share is measured against the strongest light and not the sum. At 0.5 the second
        // light has 0.34 / 0.63 = 0.54 and stays, the third has 0.155 / 0.63 = 0.25 and goes. With
        // 6000 pixels as the least, the areas of 15328 and 8144 stay and those of 5680 and 1 go.
        std::vector<std::string> options;
        int32_t kept;
    } cases[] = {
        {{"--min-share", "0"}, 4},
        {{"--min-share", "0.01"}, 3},
        {{"--min-share", "0.5"}, 2},
        {{"--min-share", "0", "--min-pixels", "6000"}, 2},
        {{"--min-share", "0.01", "--min-pixels", "100000"}, 0},
    };
    LibraryRun all;
    ZOKVisHDRILightParameters keepAll;
    // A count of -1 keeps all lights, so this run shows what the processed image looks like with
    // all four areas treated.
    keepAll.lightsToKeep = -1;
    RunLibrary("studio.exr", keepAll, all);
    ASSERT_EQ(all.result.lights.size(), 4u);
    for (const auto& c : cases) {
        std::string label;
        for (const std::string& option : c.options) {
            // Joined from the options, since the rows have no name of their own.
            label += option + " ";
        }
        TempDir dir;
        std::vector<std::string> arguments = {"extract", "studio.exr", "--lights", "all",
                                              "--json",  "-",          "--output", dir / "p.pfm"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(arguments, zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << label << "\n" << Describe(run);

        // Exactly the component keeping that many
        ZOKVisHDRILightParameters parameters;
        // Lights are ranked by strength, and here the larger areas are also the stronger ones.
        // Cutting by share or by size therefore removes the tail of the list, which is the same as
        // keeping a smaller number of lights.
        parameters.lightsToKeep = c.kept;
        LibraryRun library;
        RunLibrary("studio.exr", parameters, library);
        // The settings and run facts are removed first, because the library's text does not hold
        // them.
        EXPECT_EQ(WithoutRunRecord(run.out), library.json) << label;
        zok_test::ImageRef processed(
            ZOKPixelImage::CreateFromFile(ZOKString((dir / "p.pfm").c_str()), ZOKReadOnly, 0));
        ASSERT_TRUE(processed) << label;
        EXPECT_EQ(FirstPixelDifference(processed.get(), library.processed.get()), "") << label;

        // Where only a dropped light removed anything, the processed image is the source
        const std::vector<float> source = zok_test::PixelsOf(all.source.get());
        const std::vector<float> everyArea = zok_test::PixelsOf(all.processed.get());
        const std::vector<float> tool = zok_test::PixelsOf(processed.get());
        const std::vector<float> kept = zok_test::PixelsOf(library.processed.get());
        // Counts values that some light's treatment changed but that are the source's again in the
        // smaller set. A value is counted only if the light that changed it was dropped.
        std::size_t nRestored = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (everyArea[i] != source[i] && kept[i] == source[i]) {
                ++nRestored;
                // Here the tool's own image is compared with the source directly, not by way of
                // the library's.
                EXPECT_EQ(zok_test::Bits(tool[i]), zok_test::Bits(source[i])) << label << i;
            }
        }
        // Guards against a loop that checks nothing. With all four lights kept no value may count
        // as restored, and with fewer at least one must, even when the only light dropped covers a
        // single pixel.
        EXPECT_EQ(nRestored > 0, c.kept < 4) << label;
    }
}

// The fraction is turned into an absolute threshold, and the run must then equal a library run
// with that threshold: 0.25 * 51.739876 is about 12.935.
TEST(ToolThreshold, RelativeThresholdIsTheFractionOfTheMapMaximum) {
    const ToolRun run = RunTool(
        {"extract", "city.exr", "--json", "-", "--threshold-relative", "0.25", "--min-share", "0"},
        zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // city's map maximum at the defaults is 51.739876
    const float threshold = 0.25f * 51.739876f;
    ZOKVisHDRILightParameters parameters;
    // Computed in float from float factors. A product taken in double and rounded later might
    // differ in the last bit, and the lights are compared as exact text.
    parameters.threshold = threshold;
    LibraryRun library;
    RunLibrary("city.exr", parameters, library);
    EXPECT_EQ(WithoutRunRecord(run.out), library.json)
        << FirstDifference(WithoutRunRecord(run.out), library.json);
    // The run record must show the threshold that was really applied and not the fraction given,
    // so that the result can be repeated without knowing the map maximum.
    EXPECT_NE(
        run.out.find("\"run\": {\"threshold\": " + hdri_lights::FormatJsonNumber(threshold) + ","),
        std::string::npos)
        << run.out;
}

// ---------------------------------------------------------------------------------------------
// Reference results, through the binary

struct ReferenceSetting {
    // Forms the case name together with the image, as in city-defaults. That name selects both the
    // JSON file and the line in the list of hashes, so it cannot be changed alone.
    const char* name;
    std::vector<std::string> options;
};

// The options are those the stored results were made with, and changing one calls for new
// references. The twelve orientation numbers are three rows of four. With 0.866 and 0.5 as cosine
// and sine they turn by 30 degrees about z, with zeros in the fourth column.
const ReferenceSetting kReferenceSettings[] = {
    {"defaults", {}},
    {"blackout-all", {"--mode", "blackout", "--lights", "all"}},
    {"factor1-2passes", {"--reduction", "1", "--dilation-passes", "2"}},
    {"dome-rotated",
     {"--dome-height", "0.3", "--dome-radius", "2", "--orientation",
      "0.8660254037844387,-0.5,0,0,0.5,0.8660254037844387,0,0,0,0,1,0", "--lights", "5",
      "--threshold", "2"}},
};

// Eight images with four settings each make 32 cases. Each name needs its image in the bundled
// directory and its four stored results.
const char* const kReferenceImages[] = {"city",  "courtyard", "forest",  "interior",
                                        "night", "studio",    "sunrise", "sunset"};

// Reads pairs of case name and hash, split at any white space. A name listed twice keeps its last
// hash, and a name without a hash at the end of the text is dropped.
std::map<std::string, std::string> ReadProcessedHashes() {
    std::map<std::string, std::string> hashes;
    std::istringstream lines(ReadWholeFile(zok_test::ReferenceDir() + "/processed-hashes.txt"));
    std::string name;
    std::string hash;
    while (lines >> name >> hash) {
        hashes[name] = hash;
    }
    return hashes;
}

std::string HashText(ZOKPixelImage* image) {
    int32_t width = 0;
    int32_t height = 0;
    image->GetSize(width, height);
    const uint64_t hash = tool_test::HashRgb(
        image->GetPixelData(), static_cast<std::size_t>(width) * height, image->GetChannelCount());
    // Room for 16 hexadecimal digits and the closing zero. Small hashes are padded on the left, so
    // 255 reads 00000000000000ff, which keeps the text equal in length to that in the list.
    char text[17];
    // The cast makes the argument fit the format, since uint64_t is not the same type on each
    // platform.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Has no state of its own. It only names the pair of image and setting that each case receives.
class ToolReference : public testing::TestWithParam<std::tuple<const char*, ReferenceSetting>> {};

// Two comparisons for each case: the JSON as text against a stored file, and the processed image
// by its hash. Storing hashes spares the repository 32 large images.
TEST_P(ToolReference, JsonAndProcessedImageMatchToTheBit) {
    const std::string image = std::get<0>(GetParam());
    const ReferenceSetting& setting = std::get<1>(GetParam());
    const std::string caseName = image + "-" + setting.name;

    // Run from inside the data directory with the bare name, as the reference was made
    TempDir dir;
    // PFM is used because it keeps the floats exactly. A lossy format would change the hash.
    const std::string processedPath = dir / "processed.pfm";
    // The bare file name is printed as the source in the JSON, so a full path here would make the
    // text differ from the reference.
    std::vector<std::string> arguments = {"extract", image + ".exr", "--json",
                                          "-",       "--output",     processedPath};
    arguments.insert(arguments.end(), setting.options.begin(), setting.options.end());
    // The references include weak lights, which the tool's default share would cut.
    arguments.insert(arguments.end(), kLiteral.begin(), kLiteral.end());
    const ToolRun run = RunTool(arguments, zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << caseName << "\n" << Describe(run);

    const std::string expected = ReadWholeFile(zok_test::ReferenceDir() + "/" + caseName + ".json");
    EXPECT_EQ(ComponentKeys(run.out), expected)
        << caseName << ": " << FirstDifference(ComponentKeys(run.out), expected);

    zok_test::ImageRef processed(
        ZOKPixelImage::CreateFromFile(ZOKString(processedPath.c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(processed) << caseName;
    // Read once and shared by the cases that run in the same process.
    static const std::map<std::string, std::string> hashes = ReadProcessedHashes();
    // Checked before the lookup, because at throws on a missing name and the message would not say
    // which case it was.
    ASSERT_EQ(hashes.count(caseName), 1u) << caseName;
    EXPECT_EQ(HashText(processed.get()), hashes.at(caseName)) << caseName;
}

INSTANTIATE_TEST_SUITE_P(BundledHdris, ToolReference,
                         testing::Combine(testing::ValuesIn(kReferenceImages),
                                          testing::ValuesIn(kReferenceSettings)),
                         [](const testing::TestParamInfo<ToolReference::ParamType>& info) {
                             std::string name = std::string(std::get<0>(info.param)) + "_" +
                                                std::get<1>(info.param).name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so city_blackout-all becomes city_blackout_all. The data
                             // files keep their hyphens.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// Options reach the component

struct OptionCase {
    // Chosen so that the option has a visible effect on this image. The test fails if it has none.
    const char* image;
    std::vector<std::string> options;
    // Makes the same change on the library's parameters that the options are expected to make
    // inside the tool. The two descriptions are independent, which is what gives the comparison
    // its worth.
    std::function<void(ZOKVisHDRILightParameters&)> apply;
};

ZOKMathTransformation RotationDegrees(double x, double y, double z, double degrees) {
    // The library takes radians: 30 degrees become 30 * pi / 180, about 0.5236.
    return ZOKMathTransformation::Rotation(ZOKMathVector(x, y, z), degrees * (ZOKPI / 180.0));
}

// Some rows check the reading of the command line too: the values -1 and x:-20 contain a minus
// sign and must not be taken for options, and the word all has to arrive as -1. In the rotation
// rows the factor on the right is applied first.
const OptionCase kOptionCases[] = {
    {"studio.exr", {"--threshold", "3"}, [](auto& p) { p.threshold = 3.0f; }},
    {"studio.exr", {"--lights", "4"}, [](auto& p) { p.lightsToKeep = 4; }},
    {"studio.exr", {"--lights", "0"}, [](auto& p) { p.lightsToKeep = 0; }},
    {"studio.exr", {"--lights", "all"}, [](auto& p) { p.lightsToKeep = -1; }},
    {"studio.exr", {"--mode", "blackout"}, [](auto& p) { p.mode = 1; }},
    {"studio.exr", {"--mode", "none"}, [](auto& p) { p.mode = 2; }},
    {"studio.exr", {"--mode", "-1"}, [](auto& p) { p.mode = -1; }},
    {"city.exr", {"--reduction", "2"}, [](auto& p) { p.reductionFactor = 2; }},
    {"city.exr", {"--no-blur"}, [](auto& p) { p.blurEnabled = 0; }},
    {"city.exr", {"--no-dilate"}, [](auto& p) { p.dilateEnabled = 0; }},
    {"city.exr", {"--dilation-passes", "3"}, [](auto& p) { p.dilationPasses = 3; }},
    {"city.exr", {"--no-solid-angle"}, [](auto& p) { p.solidAngleWeighting = 0; }},
    {"city.exr",
     {"--dome-height", "0.25", "--dome-radius", "1.5"},
     [](auto& p) {
         p.domeHeight = 0.25f;
         p.domeRadius = 1.5f;
     }},
    // Rotations apply in the order given, after --orientation: R2 R1 O
    {"city.exr",
     {"--rotate", "z:30", "--rotate", "x:-20"},
     [](auto& p) { p.orientation = RotationDegrees(1, 0, 0, -20) * RotationDegrees(0, 0, 1, 30); }},
    {"city.exr",
     {"--orientation", "0,-1,0,5,1,0,0,6,0,0,1,7", "--rotate", "y:45"},
     [](auto& p) {
         // The twelve numbers stand in the same order as on the command line, with 5, 6 and 7 as
         // the fourth of each row. The rotation is on the left, so it is applied after the
         // orientation.
         p.orientation = RotationDegrees(0, 1, 0, 45) *
                         ZOKMathTransformation(0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7);
     }},
};

TEST(ToolOptions, EachOptionReachesTheComponent) {
    // Holds the default result for each image, so that it is extracted once and not again for each
    // option.
    std::map<std::string, std::string> defaultJson;
    for (const OptionCase& c : kOptionCases) {
        std::string label = c.image;
        for (const std::string& option : c.options) {
            label += " " + option;
        }
        std::vector<std::string> arguments = {"extract", c.image, "--json", "-"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), kLiteral.begin(), kLiteral.end());
        ToolRun run = RunTool(arguments, zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << label << "\n" << Describe(run);
        // Removed before both comparisons below. The settings would name the changed option, so
        // with them left in the text would differ from the default even if the option had no
        // effect on the lights.
        run.out = WithoutRunRecord(run.out);

        ZOKVisHDRILightParameters parameters;
        c.apply(parameters);
        LibraryRun library;
        RunLibrary(c.image, parameters, library);
        // Equal text means equal lights, as the numbers are written by the same formatter on both
        // sides.
        EXPECT_EQ(run.out, library.json) << label << ": " << FirstDifference(run.out, library.json);

        // An option whose effect cannot be seen would pass unnoticed if it were dropped
        if (defaultJson.count(c.image) == 0) {
            LibraryRun defaults;
            RunLibrary(c.image, ZOKVisHDRILightParameters(), defaults);
            defaultJson[c.image] = defaults.json;
        }
        // Shows that the row can fail at all. If an option were ignored by both the tool and the
        // library parameters, the comparison above would still pass.
        EXPECT_NE(run.out, defaultJson[c.image]) << label << " changes nothing on this image";
    }
}

TEST(ToolOptions, FloatOptionsRoundOnceToFloat) {
    // Just above the midpoint between 1 and the next float: read straight into a float it
    // rounds up, read as a double first it lands on the midpoint and rounds to even, down to 1.
    // Clamping scales by the threshold, so the processed image tells the two apart.
    const std::string text = "1.0000000596046447753906250001";
    // The image is needed as well as the JSON, and PFM keeps it free of rounding.
    TempDir dir;
    const std::string path = dir / "processed.pfm";
    ToolRun run = RunTool({"extract", "studio.exr", "--json", "-", "--output", path, "--threshold",
                           text, "--min-share", "0"},
                          zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    run.out = WithoutRunRecord(run.out);
    zok_test::ImageRef processed(
        ZOKPixelImage::CreateFromFile(ZOKString(path.c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(processed);

    ZOKVisHDRILightParameters parameters;
    // The next float above 1, about 1.00000012. The text lies a trace above the midpoint near
    // 1.00000006, so a single rounding must end here.
    parameters.threshold = std::nextafter(1.0f, 2.0f);
    LibraryRun roundedOnce;
    RunLibrary("studio.exr", parameters, roundedOnce);
    EXPECT_EQ(run.out, roundedOnce.json) << FirstDifference(run.out, roundedOnce.json);
    // The tool's image must equal the one made with the upper neighbour in all its bits.
    EXPECT_EQ(FirstPixelDifference(processed.get(), roundedOnce.processed.get()), "");

    parameters.threshold = 1.0f;
    LibraryRun roundedTwice;
    RunLibrary("studio.exr", parameters, roundedTwice);
    // Proves that the image depends on this last bit. Without a difference here the equality above
    // would also hold for a tool that rounds twice.
    EXPECT_NE(FirstPixelDifference(processed.get(), roundedTwice.processed.get()), "")
        << "the image does not tell the two roundings apart";
}

// ---------------------------------------------------------------------------------------------
// extract: table, JSON file, processed image, preview

TEST(ToolExtract, TableListsEveryLightInRankOrder) {
    // A share of 0 keeps both of city's lights, so the table has a summary, a heading and two
    // rows.
    const ToolRun run = RunTool({"extract", "city.exr", "--min-share", "0"}, zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // city-defaults: two lights; the first with direction (0.09602085, 0.515727, 0.8513552),
    // so elevation 58.36 and azimuth 79.45 degrees, and 113150 pixels
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "city.exr: 1024 x 512 pixels, map maximum 51.739876, 2 lights");
    EXPECT_NE(lines[1].find("elevation"), std::string::npos) << lines[1];
    // The rank is set to the right in four columns, so the row has to begin with three spaces and
    // a 1.
    EXPECT_EQ(lines[2].rfind("   1 ", 0), 0u) << lines[2];
    // The elevation is the arcsine of the third component, 0.8513552, which gives 58.36 degrees.
    // The azimuth comes from the other two: atan2(0.515727, 0.09602085) is 79.45 degrees.
    EXPECT_NE(lines[2].find(" 58.36 "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" 79.45 "), std::string::npos) << lines[2];
    // The leading space keeps a longer number that merely ends in these digits from matching.
    EXPECT_NE(lines[2].find(" 113150"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("   2 ", 0), 0u) << lines[3];
    EXPECT_EQ(run.err, "");
}

TEST(ToolExtract, WideTableAddsEachLightsQuantities) {
    const ToolRun narrow = RunTool({"extract", "studio.exr"}, zok_test::HdriDir());
    const ToolRun wide = RunTool({"extract", "studio.exr", "--wide"}, zok_test::HdriDir());
    ASSERT_EQ(wide.exitCode, 0) << Describe(wide);
    LibraryRun library;
    RunLibrary("studio.exr", ZOKVisHDRILightParameters(), library);
    std::istringstream narrowLines(narrow.out);
    std::istringstream wideLines(wide.out);
    std::string narrowLine;
    std::string wideLine;
    std::getline(narrowLines, narrowLine);
    std::getline(wideLines, wideLine);
    // The summary line must not depend on the option.
    EXPECT_EQ(wideLine, narrowLine);
    std::getline(wideLines, wideLine);
    EXPECT_NE(wideLine.find("irradiance (r, g, b)"), std::string::npos) << wideLine;
    // Each row starts as the narrow one and goes on with the irradiance's red channel first
    const std::size_t redAt = library.json.find("\"irradiance\": [") + 15;
    // stod stops at the comma after the first number, so handing it the rest of the text yields
    // the red value alone.
    const double red = std::stod(library.json.substr(redAt));
    // The narrow table is one line behind, as its heading has not been read yet. Two reads here
    // and one on the wide table bring both to the row of light 1.
    std::getline(narrowLines, narrowLine);
    std::getline(narrowLines, narrowLine);
    std::getline(wideLines, wideLine);
    EXPECT_EQ(wideLine.rfind(narrowLine, 0), 0u) << wideLine;
    char redText[32];
    // Four significant digits between spaces, as a whole column must look, so that part of a
    // longer number does not count.
    std::snprintf(redText, sizeof redText, " %.4g ", red);
    // The search begins where the narrow row ends. An equal number among the shared columns cannot
    // satisfy it.
    EXPECT_NE(wideLine.find(redText, narrowLine.size()), std::string::npos) << wideLine;
}

TEST(ToolExtract, OneThreadAndManyGiveTheSameFiles) {
    // Decoding and encoding on OpenEXR's workers changes nothing in what is read or written.
    TempDir dir;
    std::vector<std::string> outputs;
    // Five workers against one. The images go to separate files so that the second run does not
    // replace the first.
    for (const char* threads : {"1", "5"}) {
        const std::string path = dir / (std::string("processed-") + threads + ".exr");
        const ToolRun run = RunTool(
            {"extract", "sunset.exr", "--json", "-", "--output", path, "--threads", threads},
            zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        // Adds the JSON and then the image for each run, so places 0 and 2 hold the two JSON
        // texts, 1 and 3 the two files.
        outputs.push_back(run.out);
        outputs.push_back(ReadWholeFile(path));
    }
    // The whole text is compared, with settings and run facts. Neither the number of threads nor
    // the name of the output may appear in it, as both differ between the runs.
    EXPECT_EQ(outputs[0], outputs[2]);
    EXPECT_TRUE(outputs[1] == outputs[3]) << "the EXR files differ";
}

TEST(ToolExtract, JsonFileHoldsWhatStandardOutputGets) {
    TempDir dir;
    const ToolRun toFile =
        RunTool({"extract", "night.exr", "--json", dir / "night.json"}, zok_test::HdriDir());
    ASSERT_EQ(toFile.exitCode, 0) << Describe(toFile);
    // With the JSON going to a file, standard output carries the table instead.
    EXPECT_NE(toFile.out.find("night.exr: 1024 x 512 pixels"), std::string::npos) << toFile.out;
    // No --min-share is given, so night's lights must also pass the default cut for this to match
    // the reference.
    EXPECT_EQ(ComponentKeys(ReadWholeFile(dir / "night.json")),
              ReadWholeFile(zok_test::ReferenceDir() + "/night-defaults.json"));
    // The JSON must be the only thing in the folder, with no temporary file left behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"night.json"});
}

TEST(ToolExtract, Utf8PathsWithSpacesWork) {
    // Every path absolute, in a folder with non-ASCII letters and spaces (on Windows with the
    // drive letter and backslashes), given and reported as UTF-8.
    TempDir dir;
    // The u8 literal makes the path from UTF-8 on each platform, where a plain literal would be
    // read in the local code page on Windows.
    const fs::path folder = dir.path() / u8"Ünïcode ☀ folder";
    fs::create_directory(folder);
    fs::copy_file(zok_test::HdriDir() + "/night.exr", folder / u8"nïght 空.exr");
    // Gives an absolute path with the platform's own separators, as text in UTF-8. This is the
    // form in which the tool receives it and has to print it again.
    const auto inFolder = [&](const char8_t* name) {
        return Utf8FromPath(fs::absolute(folder / name).make_preferred());
    };
    const std::string input = inFolder(u8"nïght 空.exr");
    const std::string json = inFolder(u8"lïghts.json");
    const std::string output = inFolder(u8"pröcessed.pfm");
    const ToolRun run = RunTool({"extract", input, "--json", json, "--output", output});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out.rfind(input + ": 1024 x 512 pixels", 0), 0u) << run.out;
    const std::string reference = ReadWholeFile(zok_test::ReferenceDir() + "/night-defaults.json");
    // The reference was made with a bare file name. Its text is taken from the width on, and the
    // source before it is replaced by the full path, escaped as JSON needs it.
    EXPECT_EQ(ComponentKeys(ReadWholeFile(PathFromUtf8(json))),
              "{\"source\": \"" + JsonEscaped(input) + "\"" +
                  reference.substr(reference.find(", \"width\"")));
    EXPECT_TRUE(zok_test::ImageRef(
        ZOKPixelImage::CreateFromFile(ZOKString(output.c_str()), ZOKReadOnly, 0)));

    const std::string missing = inFolder(u8"nö such.exr");
    const ToolRun failed = RunTool({"extract", missing});
    EXPECT_EQ(failed.exitCode, 2) << Describe(failed);
    // The whole of standard error is compared, so the path has to come back letter for letter.
    EXPECT_EQ(failed.err, "hdri-lights: " + missing + ": no such file\n");

    // A batch over the folder: both images (the processed one too), named after their files
    const fs::path out = dir.path() / u8"öut";
    // The folder now also holds the JSON written above. It is not an image and must not turn up
    // among the results.
    const ToolRun batch = RunTool({"batch", Utf8FromPath(folder), "--out", Utf8FromPath(out)});
    ASSERT_EQ(batch.exitCode, 0) << Describe(batch);
    EXPECT_EQ(SortedEntries(out), (std::vector<std::string>{"hdri-lights-manifest.jsonl",
                                                            Utf8FromPath(u8"nïght 空.exr.json"),
                                                            Utf8FromPath(u8"pröcessed.pfm.json")}));
}

TEST(ToolExtract, ProcessedImageReadsBackInEachFormat) {
    LibraryRun library;
    RunLibrary("sunset.exr", ZOKVisHDRILightParameters(), library);
    // The component's own save is the reference for the lossy RGBE format
    TempDir dir;
    ZOKVisHDRILightParameters saving;
    // With an output path set, the component writes the image itself during the extraction. That
    // file is what the tool's .hdr is compared with.
    saving.outputPath = (dir / "library.hdr").c_str();
    LibraryRun saved;
    RunLibrary("sunset.exr", saving, saved);

    // The last entry checks that the format is found whatever the case of the extension.
    for (const char* extension : {".exr", ".pfm", ".hdr", ".EXR"}) {
        const std::string path = dir / (std::string("tool") + extension);
        // All lights have to be kept, as in the library's run. A dropped light would leave its
        // area in the image unchanged.
        const ToolRun run = RunTool({"extract", "sunset.exr", "--output", path, "--min-share", "0"},
                                    zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << extension << "\n" << Describe(run);
        zok_test::ImageRef back(
            ZOKPixelImage::CreateFromFile(ZOKString(path.c_str()), ZOKReadOnly, 0));
        ASSERT_TRUE(back) << extension;
        int32_t width = 0;
        int32_t height = 0;
        back->GetSize(width, height);
        EXPECT_EQ(width, 1024) << extension;
        EXPECT_EQ(height, 512) << extension;
        // Radiance files round the pixels to a shared exponent, so they cannot equal the processed
        // image. The files are compared byte by byte instead.
        if (std::string(extension) == ".hdr") {
            EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(dir / "library.hdr"));
        } else {
            EXPECT_EQ(FirstPixelDifference(back.get(), library.processed.get()), "") << extension;
        }
    }
}

TEST(ToolExtract, PreviewHasTheSourceSizeAndMarksTheBestLight) {
    // Three states of the image below the marker: the defaults, all lights blacked out, and a mode
    // that leaves the pixels alone. The marker has to appear in each.
    const std::vector<std::vector<std::string>> optionSets = {
        {}, {"--lights", "all", "--mode", "blackout"}, {"--mode", "none"}};
    for (const std::vector<std::string>& options : optionSets) {
        TempDir dir;
        const std::string path = dir / "preview.png";
        std::vector<std::string> arguments = {"extract", "studio.exr", "--preview", path};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunTool(arguments, zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"preview.png"});

        int width = 0;
        int height = 0;
        int channels = 0;
        // Asking for three channels fixes the step between pixels at 3, whatever the file stores.
        unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 512);

        // The marker of light 1 sits on its centroid, in the first rank colour (255, 220, 0)
        ZOKVisHDRILightParameters parameters;
        // Translates the option set back into library parameters. There are only three sets, so
        // anything that is neither empty nor led by --lights is the one with mode none.
        if (!options.empty() && options[0] == "--lights") {
            parameters.lightsToKeep = -1;
            parameters.mode = 1;
        } else if (!options.empty()) {
            parameters.mode = 2;
        }
        LibraryRun library;
        RunLibrary("studio.exr", parameters, library);
        ASSERT_FALSE(library.result.lights.empty());
        const ZOKVisHDRILight& best = library.result.lights[0];
        // The centroid's angles become a pixel in the same way as in the test of non-finite
        // pixels: angles of 0 and pi/2 give row 256 and column 512.
        const long row = std::lround((best.verticalAngle / ZOKPI + 0.5) * height);
        const long column = std::lround((1.5 - best.horizontalAngle / ZOKPI) * width * 0.5);
        // Three bytes for each pixel, row after row. Row 256 and column 512 start at (256 * 1024 +
        // 512) * 3 = 787968.
        const unsigned char* p = pixels + (static_cast<std::size_t>(row) * width + column) * 3;
        EXPECT_EQ(p[0], 255) << "at column " << column << ", row " << row;
        EXPECT_EQ(p[1], 220) << "at column " << column << ", row " << row;
        EXPECT_EQ(p[2], 0) << "at column " << column << ", row " << row;
        stbi_image_free(pixels);
    }
}

// ---------------------------------------------------------------------------------------------
// batch

std::string Reference(const std::string& caseName) {
    // Takes names such as city-defaults, the image followed by the setting, and adds the
    // extension.
    return ReadWholeFile(zok_test::ReferenceDir() + "/" + caseName + ".json");
}

/// A batch JSON without the input's size and time it records last: extract's JSON.
std::string WithoutInputStamp(const std::string& json) {
    // Searched from the end, as the stamp comes last and the same characters might occur earlier.
    // The brace that closed the object goes with the stamp and is added again. A text without a
    // stamp is returned unchanged.
    const std::size_t stamp = json.rfind(", \"input\": {");
    return stamp == std::string::npos ? json : json.substr(0, stamp) + "}\n";
}

// Present in the output folder after each batch that writes something. In a sorted listing it
// falls between forest and studio.
constexpr const char* kManifest = "hdri-lights-manifest.jsonl";

// One unreadable input must not stop the others, but it makes the exit code 1. Three jobs for four
// inputs also make the runs overlap.
TEST(ToolBatch, GoodInputsAreDoneAndACorruptOneIsReported) {
    TempDir dir;
    const std::string corrupt = dir / "corrupt.exr";
    WriteWholeFile(corrupt, "this is not an image\n");
    const std::string out = dir / "out";
    const ToolRun run = RunTool({"batch", "city.exr", corrupt, "studio.exr", "forest.exr", "--out",
                                 out, "--jobs", "3", "--min-share", "0"},
                                zok_test::HdriDir());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.err.find("failed: " + corrupt + ": not a readable image"), std::string::npos)
        << Describe(run);
    // The closing summary repeats the name of the failed input, so it need not be searched for
    // among the earlier lines.
    EXPECT_NE(run.err.find("4 inputs, 3 written, 0 up to date, 1 failed: " + corrupt),
              std::string::npos)
        << Describe(run);
    const std::vector<std::string> expected = {"city.exr.json", "forest.exr.json", kManifest,
                                               "studio.exr.json"};
    // An exact listing: the corrupt input may not leave an empty or partial JSON.
    EXPECT_EQ(SortedEntries(out), expected);
    for (const char* image : {"city", "forest", "studio"}) {
        // The inputs are given by bare name from inside the data directory, so the source in each
        // JSON matches the reference.
        EXPECT_EQ(ComponentKeys(ReadWholeFile(out + "/" + image + ".exr.json")),
                  Reference(std::string(image) + "-defaults"))
            << image;
    }
}

TEST(ToolBatch, NothingIsCreatedWhenNothingCanBeWritten) {
    TempDir dir;
    WriteWholeFile(dir / "corrupt.exr", "this is not an image\n");
    WriteWholeFile(dir / "keep.json", "old\n");
    const struct {
        // The second row has a good input ahead of a missing one. The good one must not be
        // processed either, so all inputs have to be checked first. In the third row the parent of
        // the output folder is a plain file, which no system can turn into a folder.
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
                argument = zok_test::HdriDir() + argument.substr(6);
            }
        }
        const ToolRun run = RunTool(arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << Describe(run);
        // The folder out is missing from the snapshot, so even an empty one would fail here.
        EXPECT_EQ(dir.Entries(), before) << c.what;
    }
}

TEST(ToolBatch, RunsAgainIntoAnOutputFolderWhateverItsSubfoldersAreNamed) {
    // The mirrored folders of the first run are in the output folder when the second starts
    TempDir dir;
    // Three images with the same file name in different subfolders. All three count as written, so
    // the subfolders have to be mirrored in the output.
    for (const char* folder : {"probe", "tmp", "out"}) {
        fs::create_directories(dir.path() / "in" / folder);
        fs::copy_file(zok_test::HdriDir() + "/studio.exr", dir.path() / "in" / folder / "sky.exr");
    }
    // Both passes use --force, so the second also writes all three and does not report them as up
    // to date.
    for (const char* pass : {"first", "forced"}) {
        const ToolRun run =
            RunTool({"batch", "in", "--out", "lights", "--force"}, dir.path().string());
        EXPECT_EQ(run.exitCode, 0) << pass << "\n" << Describe(run);
        EXPECT_NE(run.err.find("3 inputs, 3 written"), std::string::npos) << pass << "\n"
                                                                          << Describe(run);
    }
}

// Three layouts that must be refused before anything is written: an output folder inside the input
// folder, the input folder itself, and an output folder that holds one of the inputs under the
// name of a result.
TEST(ToolBatch, OutputsNeverOverwriteOrFeedInputs) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directory(in);
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", in / "sky.exr");
    // A processed image of an earlier run, given as an input beside its own source
    fs::copy_file(zok_test::HdriDir() + "/night.exr", in / "sky.exr.processed.exr");
    const std::vector<std::string> before = SortedEntries(in);

    const fs::path lone = dir.path() / "lone";
    fs::create_directory(lone);
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", lone / "sky.exr");
    // The results would lie below the folder that is searched for images, where a later run could
    // take the processed ones as inputs.
    const ToolRun intoInputs =
        RunTool({"batch", lone.string(), "--out", (lone / "lights").string(), "--processed"});
    EXPECT_EQ(intoInputs.exitCode, 2) << Describe(intoInputs);
    EXPECT_NE(intoInputs.err.find("is in the input folder"), std::string::npos)
        << Describe(intoInputs);
    // The refusal has to come before the folder lights is made.
    EXPECT_EQ(SortedEntries(lone), std::vector<std::string>{"sky.exr"});
    // Here the processed image of sky.exr would get the name sky.exr.processed.exr, which is
    // already an input in that folder.
    const ToolRun overItsOwn = RunTool({"batch", in.string(), "--out", in.string(), "--processed"});
    EXPECT_EQ(overItsOwn.exitCode, 2) << Describe(overItsOwn);

    const std::string out = dir / "out";
    fs::create_directory(out);
    fs::copy_file(in / "sky.exr.processed.exr", fs::path(out) / "sky.exr.processed.exr");
    // The first input's processed image would replace the second input. Neither input lies where
    // the other does, so the check has to compare each planned output with all inputs.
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
    // No JSON and no manifest either, only the copy put there above.
    EXPECT_EQ(SortedEntries(out), std::vector<std::string>{"sky.exr.processed.exr"});
}

TEST(ToolBatch, ProcessedImagesAndPreviewsBesideEachJson) {
    TempDir dir;
    const std::string out = dir / "out";
    const ToolRun run = RunTool({"batch", "city.exr", "sunset.exr", "--out", out, "--processed",
                                 "--previews", "--preview-width", "512"},
                                zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The manifest and three files for each of two inputs make seven.
    std::vector<std::string> expected = {kManifest};
    for (const char* name : {"city.exr", "sunset.exr"}) {
        for (const char* suffix : {".json", ".preview.png", ".processed.exr"}) {
            expected.push_back(std::string(name) + suffix);
        }
    }
    // Built input by input, so it has to be sorted to match the sorted listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedEntries(out), expected);

    // The same files as extract writes
    const ToolRun single =
        RunTool({"extract", "sunset.exr", "--json", dir / "one.json", "--output", dir / "one.exr",
                 "--preview", dir / "one.png", "--preview-width", "512"},
                zok_test::HdriDir());
    ASSERT_EQ(single.exitCode, 0) << Describe(single);
    // After the stamp is removed the two must agree completely, settings and run facts included.
    EXPECT_EQ(WithoutInputStamp(ReadWholeFile(out + "/sunset.exr.json")),
              ReadWholeFile(dir / "one.json"));
    EXPECT_EQ(ReadWholeFile(out + "/sunset.exr.preview.png"), ReadWholeFile(dir / "one.png"));
    zok_test::ImageRef batchProcessed(ZOKPixelImage::CreateFromFile(
        ZOKString((out + "/sunset.exr.processed.exr").c_str()), ZOKReadOnly, 0));
    zok_test::ImageRef extractProcessed(
        ZOKPixelImage::CreateFromFile(ZOKString((dir / "one.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(batchProcessed && extractProcessed);
    // The images are compared by pixels, the JSON and the preview byte by byte.
    EXPECT_EQ(FirstPixelDifference(batchProcessed.get(), extractProcessed.get()), "");
}

TEST(ToolBatch, RerunSkipsWhatIsUpToDateAndRedoesWhatChanged) {
    TempDir dir;
    const std::string out = dir / "out";
    // Runs the same two inputs into the same folder with other options. The folder keeps its
    // content between calls, which is what the test is about.
    const auto batch = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"batch", "city.exr", "night.exr", "--out", out};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunTool(arguments, zok_test::HdriDir());
    };
    // The two counts have to add up to the two inputs, and none may fail.
    const auto summary = [](int written, int upToDate) {
        return "2 inputs, " + std::to_string(written) + " written, " + std::to_string(upToDate) +
               " up to date, 0 failed";
    };
    // The order matters, because each row meets the files left by the row before it. A repeated
    // row writes nothing, and a row that changes a setting or asks for another kind of output
    // writes both again.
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
        // Stops at the first failed run, as the later rows would start from the wrong state.
        const ToolRun run = batch(step.options);
        ASSERT_EQ(run.exitCode, 0) << step.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find(summary(step.written, 2 - step.written)), std::string::npos)
            << step.what << "\n"
            << Describe(run);
    }

    // A JSON made from another input of the same name is redone, and so is one that is not ours
    const std::string cityJson = out + "/city.exr.json";
    // The JSON left by the last step serves as the base, so apart from the change below it would
    // count as up to date.
    const std::string city = ReadWholeFile(cityJson);
    // Finds the recorded size of the input, the last such key in the text. The 9 characters are
    // those of the key with its colon and space.
    const std::size_t bytes = city.rfind("\"bytes\": ") + 9;
    // Puts a 1 before the first digit, so 1234 would become 11234. The recorded size no longer
    // fits the input, although the settings still do.
    WriteWholeFile(cityJson, city.substr(0, bytes) + "1" + city.substr(bytes));
    WriteWholeFile(out + "/night.exr.json", "stale\n");
    // The same options as in the last step but without --force, so only the altered files can be
    // the reason for writing again.
    const ToolRun redone = batch({"--lights", "1", "--previews", "--preview-width", "300"});
    ASSERT_EQ(redone.exitCode, 0) << Describe(redone);
    EXPECT_NE(redone.err.find(summary(2, 0)), std::string::npos) << Describe(redone);
    EXPECT_NE(ReadWholeFile(out + "/night.exr.json").find("\"settings\": {"), std::string::npos);
}

TEST(ToolBatch, DirectoriesGiveTheirImagesAndEveryOutputKeepsTheInputsExtension) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directory(in);
    fs::copy_file(zok_test::HdriDir() + "/studio.exr", in / "sky.exr");
    fs::copy_file(zok_test::HdriDir() + "/night.exr", in / "b.exr");
    // Must be passed over without an error and without a result, since the exit code has to be 0.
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
    // More jobs than inputs, which has to work as well.
    const ToolRun run =
        RunTool({"batch", in.string(), "--out", out, "--jobs", "8", "--min-share", "0"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The results carry the full input name. With the stem alone sky.exr and sky.pfm would both
    // lead to sky.json, and one would replace the other.
    EXPECT_EQ(SortedEntries(out),
              (std::vector<std::string>{"b.exr.json", kManifest, "sky.exr.json", "sky.pfm.json"}));

    // Each JSON names its input as the tool reached it
    LibraryRun studio;
    RunLibrary("studio.exr", ZOKVisHDRILightParameters(), studio);
    // The part from the width on is the same for both files, as their pixels are the same. Only
    // the source in front of it differs.
    const std::string studioLights = studio.json.substr(studio.json.find(", \"width\""));
    EXPECT_EQ(WithoutRunRecord(ReadWholeFile(out + "/sky.exr.json")),
              "{\"source\": \"" + JsonEscaped((in / "sky.exr").string()) + "\"" + studioLights);
    EXPECT_EQ(WithoutRunRecord(ReadWholeFile(out + "/sky.pfm.json")),
              "{\"source\": \"" + JsonEscaped((in / "sky.pfm").string()) + "\"" + studioLights);
}

TEST(ToolBatch, ExportsBesideEachJsonReferToTheirProcessedImage) {
    TempDir dir;
    const std::string out = dir / "out";
    // In a batch the export options take no file name, as each name follows from the input. The
    // option --processed is not given, yet the processed images are expected, because the exports
    // refer to them.
    const ToolRun run = RunTool(
        {"batch", "city.exr", "night.exr", "--out", out, "--gltf", "--usda", "--ibl", "--blender"},
        zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::vector<std::string> expected = {kManifest};
    for (const char* name : {"city.exr", "night.exr"}) {
        // Six files for each of two inputs and the manifest make 13.
        for (const char* extension : {".gltf", ".ibl", ".json", ".processed.exr", ".py", ".usda"}) {
            expected.push_back(std::string(name) + extension);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedEntries(out), expected);
    // The bare file name and not a path, so the output folder can be moved as a whole without
    // breaking the link.
    EXPECT_NE(ReadWholeFile(out + "/city.exr.gltf").find("\"image\": \"city.exr.processed.exr\""),
              std::string::npos);
    EXPECT_NE(ReadWholeFile(out + "/night.exr.usda").find("@night.exr.processed.exr@"),
              std::string::npos);
    // The JSON is as without the exports
    const ToolRun plain =
        RunTool({"batch", "city.exr", "--out", dir / "plain"}, zok_test::HdriDir());
    ASSERT_EQ(plain.exitCode, 0) << Describe(plain);
    // Compared byte by byte, with the settings and the input's stamp. Asking for exports may not
    // leave a trace in the JSON.
    EXPECT_EQ(ReadWholeFile(out + "/city.exr.json"), ReadWholeFile(dir / "plain/city.exr.json"));

    // The batch has to refuse the same combination as extract does, and with the same words.
    const ToolRun refused =
        RunTool({"batch", "city.exr", "--out", dir / "refused", "--gltf", "--no-solid-angle"},
                zok_test::HdriDir());
    EXPECT_EQ(refused.exitCode, 2) << Describe(refused);
    EXPECT_NE(refused.err.find("--gltf: cannot export with --no-solid-angle"), std::string::npos)
        << Describe(refused);
}

// ---------------------------------------------------------------------------------------------
// audit

TEST(ToolAudit, JsonAndTableShowTheSplit) {
    TempDir dir;
    const ToolRun run =
        RunTool({"audit", "forest.exr", "--json", dir / "audit.json"}, zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("closes: the split conserves the source's energy"), std::string::npos)
        << run.out;
    const std::string json = ReadWholeFile(dir / "audit.json");
    // The integrals lead, in this order, each an [R, G, B] triple
    EXPECT_EQ(json.rfind("{\"image\": \"forest.exr\", \"source\": [", 0), 0u) << json;
    // The markers begin with the bracket that ends the array before them, so each position is also
    // the end of the previous triple.
    const std::size_t processed = json.find("], \"processed\": [");
    const std::size_t lights = json.find("], \"lights\": [");
    const std::size_t unaccounted = json.find("], \"unaccounted\": [");
    ASSERT_NE(unaccounted, std::string::npos) << json;
    // The first closing bracket in the text must be the one in front of processed. This shows that
    // source is a flat array with nothing between it and the next key, and the two lines below do
    // the same for the others.
    EXPECT_EQ(json.find(']'), processed) << json;
    EXPECT_EQ(json.find(']', processed + 1), lights) << json;
    EXPECT_EQ(json.find(']', lights + 1), unaccounted) << json;
    EXPECT_NE(json.find("\"closes\": true"), std::string::npos) << json;

    // The source's integral is the image's own
    zok_test::ImageRef image(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/forest.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(image);
    // Computed here from the file itself, apart from the tool's audit.
    const zok::scene::Rgb integral = zok::scene::SphereIntegral(*image.get());
    using hdri_lights::FormatJsonNumber;
    // Skips the 11 characters of the key and the opening bracket, so the text starts at the first
    // number.
    const std::size_t at = json.find("\"source\": [") + 11;
    EXPECT_EQ(json.substr(at, json.find(']', at) - at), FormatJsonNumber(integral[0]) + ", " +
                                                            FormatJsonNumber(integral[1]) + ", " +
                                                            FormatJsonNumber(integral[2]));

    const ToolRun unweighted =
        RunTool({"audit", "forest.exr", "--no-solid-angle"}, zok_test::HdriDir());
    // A split that does not close is a finding and not an error, so the exit code stays 0 and the
    // table gives the reason.
    ASSERT_EQ(unweighted.exitCode, 0) << Describe(unweighted);
    EXPECT_NE(unweighted.out.find("does not close"), std::string::npos) << unweighted.out;
    EXPECT_NE(unweighted.out.find("solid-angle weighting is off"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// info

TEST(ToolInfo, ReportsSizeFormatLuminanceAndMapMaximum) {
    const ToolRun run = RunTool({"info", "city.exr"}, zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);

    zok_test::ImageRef city(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/city.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(city);
    int32_t width = 0;
    int32_t height = 0;
    city->GetSize(width, height);
    // Starting below all floats makes the first pixel count even if the image were negative
    // throughout.
    float maximum = -INFINITY;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float* p = zok_test::PixelAt(city.get(), x, y);
            // The sum is taken in float and in the order the brackets give. Another order could
            // change the last digit, and the result is compared as text.
            maximum = std::max(maximum, (p[0] * 0.299f + p[1] * 0.587f) + p[2] * 0.114f);
        }
    }
    // The number is printed as it is. Of the formats, 11 is the one whose line reads RGBA, and any
    // other reads RGB here.
    const std::string format = std::to_string(city->GetFormat());
    for (const std::string& expected :
         {std::string("size        1024 x 512 pixels"),
          "channels    " + std::to_string(city->GetChannelCount()),
          "in memory   format " + format + " (RGB" + (format == "11" ? "A" : "") + " 32-bit float)",
          std::string("stored      OpenEXR, 32-bit float, zip compression"),
          " max " + hdri_lights::FormatJsonNumber(maximum) + " ",
          // the map maximum of city-defaults
          std::string("mapMaximum  51.739876 (default settings)")}) {
        // The lines are looked for one by one, so the order of the report is left open and each
        // missing line is named.
        EXPECT_NE(run.out.find(expected), std::string::npos) << "missing \"" << expected << "\"\n"
                                                             << run.out;
    }
}

TEST(ToolInfo, ManyFilesAsJsonWithStoredTypeOddPixelsAndAspect) {
    TempDir dir;
    // 64 x 40 (not 2:1) with one NaN pixel, one +inf and one negative one
    zok_test::ImageRef odd = zok_test::MakeImage(64, 40, 3, [](int32_t x, int32_t y) {
        // The three odd pixels lie apart from each other, so none can count twice. The other
        // pixels are 0.5 in each channel.
        if (x == 1 && y == 1) {
            return zok_test::Rgb{zok_test::kNaN, 0.5f, 0.5f};
        }
        if (x == 30 && y == 20) {
            return zok_test::Rgb{zok_test::kInf, 0.5f, 0.5f};
        }
        return zok_test::Rgb{x == 2 && y == 2 ? -0.25f : 0.5f, 0.5f, 0.5f};
    });
    ASSERT_EQ(odd->WriteToFile(ZOKString("PFM"), ZOKString((dir / "odd.pfm").c_str())), 0);
    const ToolRun half =
        RunTool({"extract", zok_test::HdriDir() + "/studio.exr", "--output", dir / "half.exr",
                 "--pixel-type", "half", "--compression", "piz"});
    // This file gives the second row of the report: a type and a compression that both differ from
    // those of the bundled city.exr.
    ASSERT_EQ(half.exitCode, 0) << Describe(half);

    const ToolRun text = RunTool({"info", "odd.pfm", "half.exr"}, dir.path().string());
    // Odd pixels and an unusual aspect are reported but are no errors, so the exit code is 0.
    ASSERT_EQ(text.exitCode, 0) << Describe(text);
    for (const char* expected :
         {"odd.pfm\n  size        64 x 40 pixels\n  stored      PFM, 32-bit float\n",
          "  non-finite  2 pixels (NaN or infinite luminance, left out above)\n",
          "  negative    1 pixel (R, G or B below 0)\n  mapMaximum  not finite (default "
          "settings)\n",
          "\nhalf.exr\n  size        1024 x 512 pixels\n  stored      OpenEXR, half float, piz "
          "compression\n"}) {
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    }
    // The whole of standard error: one warning for odd.pfm and none for half.exr, as 1024 x 512 is
    // exactly 2:1.
    EXPECT_EQ(text.err,
              "hdri-lights: warning: odd.pfm: 64 x 40 is not 2:1; an equirectangular panorama is "
              "twice as wide as it is high\n");

    const ToolRun json = RunTool({"info", "--json", "odd.pfm", "half.exr"}, dir.path().string());
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    // One complete object on each line, so a reader can take the files one at a time.
    ASSERT_EQ(CountLines(json.out), 2u) << json.out;
    EXPECT_EQ(json.out.rfind("{\"source\": \"odd.pfm\", \"width\": 64, \"height\": 40, \"format\": "
                             "\"PFM\", \"pixelType\": \"32-bit float\", \"compression\": null, "
                             "\"channels\": 3, ",
                             0),
              0u)
        << json.out;
    // A maximum that is not finite has no form in JSON and is written as null, where the text
    // report says not finite.
    EXPECT_NE(json.out.find("\"nonFinitePixels\": 2, \"negativePixels\": 1, \"mapMaximum\": null}"),
              std::string::npos)
        << json.out;
    // The line break in front makes sure that this object opens the second line, in the order of
    // the arguments.
    EXPECT_NE(json.out.find("\n{\"source\": \"half.exr\", \"width\": 1024, \"height\": 512, "
                            "\"format\": \"OpenEXR\", \"pixelType\": \"half float\", "
                            "\"compression\": \"piz\""),
              std::string::npos)
        << json.out;
}

// ---------------------------------------------------------------------------------------------
// --version

TEST(ToolVersion, PrintsTheProjectVersion) {
    // Run without a working folder, as the option reads no file. The text must be complete, and
    // nothing may go to standard error.
    const ToolRun run = RunTool({"--version"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.out, "hdri-lights " ZOK_VIS_HDRI_VERSION_STRING "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace

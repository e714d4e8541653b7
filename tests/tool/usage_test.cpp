// hdri-lights end to end: every usage, input and output error has its exit code and one
// line naming what is wrong, and --version prints the project's version.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include "../test_support.h"
#include "interface/ZOKVisHDRILightVersion.h"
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
using tool_test::WriteWholeFile;

// One run of the tool that must fail. A leading @HDRI@ in an argument is swapped for the bundled
// directory at run time, and exitCode and message are held against the finished process.
struct ErrorCase {
    // Only labels failure output. Two rows share the label "missing input", so the printed stderr
    // is what tells them apart.
    std::string what;
    std::vector<std::string> arguments;  // "@HDRI@" stands for the bundled directory
    int exitCode;
    std::string message;  // part of the one line on standard error
};

// Code 2 marks a command line or setting that is refused, code 1 an input that cannot be read or
// an output that cannot be written. A nonexistent input gives 2 for extract but 1 for info. The
// row order is free, because a passing case leaves the working folder as it found it.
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
    {"missing value", {"extract", "@HDRI@/studio.exr", "--json"}, 2, "--json: needs a value"},
    {"missing input", {"extract"}, 2, "missing INPUT; see 'hdri-lights extract --help'"},
    {"reduction leaving no map",
     {"extract", "@HDRI@/studio.exr", "--reduction", "1000"},
     2,
     "--reduction: 1000 leaves no detection map for this 1024 x 512 image (at most 512)"},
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
    // One buffer of 32 floats serves every channel, so all channels store 2.0. It has to outlive
    // writePixels, since the slices hold bare pointers into it.
    std::vector<float> values(kWidth * kHeight, 2.0f);
    Imf::Header header(kWidth, kHeight);
    Imf::FrameBuffer frame;
    for (const std::string& name : names) {
        // A channel is declared in the header, which fixes what the file stores, and again as a
        // slice, which says where its pixels come from. Both must use the same pixel type or
        // OpenEXR throws.
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        // The strides are in bytes: 4 from one pixel to the next and 4 * 8 = 32 from one row to
        // the next.
        frame.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data()),
                                      sizeof(float), sizeof(float) * kWidth));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(kHeight);
}

// All cases share one folder that is filled once. Each case is checked against the same snapshot,
// so a file left by one run would fail that case and the ones after it.
TEST(ToolErrors, EachErrorHasItsExitCodeAndOneLine) {
    TempDir dir;
    WriteExrChannels(dir / "layered.exr", {"diffuse.R", "diffuse.G", "diffuse.B"});
    WriteExrChannels(dir / "red-green.exr", {"R", "G"});
    WriteWholeFile(dir / "corrupt.exr", "this is not an image\n");
    const std::string exr = ReadWholeFile(zok_test::HdriDir() + "/studio.exr");
    // The first third still begins with a valid header, so the file is recognised as OpenEXR and
    // the failure comes only while pixels are read, as the expected message says.
    WriteWholeFile(dir / "truncated.exr", exr.substr(0, exr.size() / 3));
    // The eight bytes are the PNG signature. Only the signature is real, so the tool has to
    // recognise the format from the start of the file and not by decoding it.
    WriteWholeFile(dir / "picture.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest of it");
    WriteWholeFile(dir / "photo.jpg", "\xFF\xD8\xFF\xE0 rest of it");
    fs::create_directory(dir / "adir");
    WriteWholeFile(dir / "keep.json", "old\n");
    // Taken after the last fixture is made. Anything created later in this function would count as
    // output of the tool.
    const std::vector<std::string> before = dir.Entries();

    // Every front's setting errors, as extract and batch options: the tool's whole message
    std::vector<ErrorCase> cases(std::begin(kErrorCases), std::end(kErrorCases));
    // Each shared setting error becomes two cases, one for extract and one for batch. Their
    // expected text runs from the program name to the line break, so extra words at either end of
    // the line fail, which the partial messages of the table would let through.
    for (const zok_test::SettingErrorCase& c : zok_test::SettingErrorCases()) {
        std::vector<std::string> extract = {"extract", "@HDRI@/studio.exr"};
        // The --out option is given because batch without it is an error of its own, which would
        // hide the setting error. The folder o must not appear afterwards.
        std::vector<std::string> batch = {"batch", "@HDRI@/studio.exr", "--out", "o"};
        extract.insert(extract.end(), c.options.begin(), c.options.end());
        batch.insert(batch.end(), c.options.begin(), c.options.end());
        cases.push_back({"extract: " + c.message, extract, 2, "hdri-lights: " + c.message + "\n"});
        cases.push_back({"batch: " + c.message, batch, 2, "hdri-lights: " + c.message + "\n"});
    }
    for (const ErrorCase& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments) {
            // A search from the end limited to position 0 is a test for a prefix. The placeholder
            // has six characters, so @HDRI@/studio.exr keeps /studio.exr after the directory.
            if (argument.rfind("@HDRI@", 0) == 0) {
                argument = zok_test::HdriDir() + argument.substr(6);
            }
        }
        // The run starts inside the temporary folder, so relative names such as corrupt.exr, adir
        // or missing/out.json resolve there.
        const ToolRun run = RunTool(arguments, dir.path().string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << Describe(run);
        // Line breaks are what is counted, so a message without its final line break fails as well
        // as one of two lines.
        EXPECT_EQ(CountLines(run.err), 1u) << c.what << "\n" << Describe(run);
        EXPECT_EQ(run.err.rfind("hdri-lights: ", 0), 0u) << c.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << c.what << ": expected \"" << c.message << "\"\n"
            << Describe(run);
        EXPECT_EQ(run.out, "") << c.what;
        // Nothing written, not even in part, and what was there is intact
        EXPECT_EQ(dir.Entries(), before) << c.what;
        // The corrupt-input case names keep.json as its JSON output. The old text must survive, so
        // the output may not be truncated before the input has been read.
        EXPECT_EQ(ReadWholeFile(dir / "keep.json"), "old\n") << c.what;
    }
}

TEST(ToolVersion, PrintsTheProjectVersion) {
    const ToolRun run = RunTool({"--version"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The version macro is a string literal that the compiler joins with its neighbours, so the
    // whole of standard output is compared, line break included.
    EXPECT_EQ(run.out, "hdri-lights " ZOK_VIS_HDRI_VERSION_STRING "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace

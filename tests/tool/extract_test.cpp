// hdri-lights end to end: extract. Each option reaches the component; the table, the JSON, the
// processed image and the preview hold the library's own results.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "../test_support.h"
#include "files/utf8_paths.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/directions.h"
#include "tool_checks.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using hdri_lights::PathFromUtf8;
using hdri_lights::Utf8FromPath;
using tool_test::ComponentKeys;
using tool_test::Describe;
using tool_test::FirstDifference;
using tool_test::FirstPixelDifference;
using tool_test::JsonEscaped;
using tool_test::kLiteral;
using tool_test::LibraryRun;
using tool_test::ReadWholeFile;
using tool_test::RunLibrary;
using tool_test::RunTool;
using tool_test::SortedEntries;
using tool_test::TempDir;
using tool_test::ToolRun;
using tool_test::WithoutRunRecord;

// One command line and the same change made directly on the component's parameters. Both have to
// lead to the same JSON.
struct OptionCase {
    const char* image;
    std::vector<std::string> options;
    std::function<void(ZOKVisHDRILightParameters&)> apply;
};

ZOKMathTransformation RotationDegrees(double x, double y, double z, double degrees) {
    // The rotation takes radians, so 30 degrees become about 0.5236. The results are compared as
    // exact text, so a change in how this is computed can show up as a mismatch.
    return ZOKMathTransformation::Rotation(ZOKMathVector(x, y, z), degrees * (ZOKPI / 180.0));
}

// A new case needs an image on which its option changes the JSON, not just the processed image,
// because the test also compares the result with the defaults' JSON. The "-1" case also shows that
// a value starting with a dash is not taken for an option.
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
         // A later rotation multiplies from the left, so it acts after the orientation. The twelve
         // numbers go to the constructor in the order in which they are typed.
         p.orientation = RotationDegrees(0, 1, 0, 45) *
                         ZOKMathTransformation(0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7);
     }},
};

TEST(ToolOptions, EachOptionReachesTheComponent) {
    // Holds the defaults' JSON by image, so the component runs with its defaults once per image
    // rather than once per case.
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
        // The run record has to go before both comparisons below. Left in, it would break the
        // match with the component's JSON and would also make the output differ from the defaults
        // whatever the option did.
        run.out = WithoutRunRecord(run.out);

        ZOKVisHDRILightParameters parameters;
        c.apply(parameters);
        LibraryRun library;
        RunLibrary(c.image, parameters, library);
        EXPECT_EQ(run.out, library.json) << label << ": " << FirstDifference(run.out, library.json);

        // An option whose effect cannot be seen would pass unnoticed if it were dropped
        if (defaultJson.count(c.image) == 0) {
            LibraryRun defaults;
            RunLibrary(c.image, ZOKVisHDRILightParameters(), defaults);
            defaultJson[c.image] = defaults.json;
        }
        // Matching the component is not enough: if the option had no effect on this image, a tool
        // that ignored it would match as well.
        EXPECT_NE(run.out, defaultJson[c.image]) << label << " changes nothing on this image";
    }
}

TEST(ToolOptions, FloatOptionsRoundOnceToFloat) {
    // Just above the midpoint between 1 and the next float: read straight into a float it
    // rounds up, read as a double first it lands on the midpoint and rounds to even, down to 1.
    // Clamping scales by the threshold, so the processed image tells the two apart.
    const std::string text = "1.0000000596046447753906250001";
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
    // The result of rounding once, directly to float: 1 + 2^-23, about 1.00000012.
    parameters.threshold = std::nextafter(1.0f, 2.0f);
    LibraryRun roundedOnce;
    RunLibrary("studio.exr", parameters, roundedOnce);
    EXPECT_EQ(run.out, roundedOnce.json) << FirstDifference(run.out, roundedOnce.json);
    EXPECT_EQ(FirstPixelDifference(processed.get(), roundedOnce.processed.get()), "");

    // The control run with the value that rounding twice would give. If its image equalled the
    // tool's, the match above would prove nothing about the rounding.
    parameters.threshold = 1.0f;
    LibraryRun roundedTwice;
    RunLibrary("studio.exr", parameters, roundedTwice);
    EXPECT_NE(FirstPixelDifference(processed.get(), roundedTwice.processed.get()), "")
        << "the image does not tell the two roundings apart";
}

// ---------------------------------------------------------------------------------------------
// extract: table, JSON file, processed image, preview

TEST(ToolExtract, TableListsEveryLightInRankOrder) {
    const ToolRun run = RunTool({"extract", "city.exr", "--min-share", "0"}, zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // city-defaults: two lights; the first of 113150 pixels with the component's direction at
    // elevation 58.36 and azimuth 79.45 degrees, but its energy at 47.99 and 233.96: the table
    // shows where the energy is
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "city.exr: 1024 x 512 pixels, map maximum 51.739876, 2 lights");
    EXPECT_NE(lines[1].find("elevation"), std::string::npos) << lines[1];
    // rfind with position 0 tests only the start of the line. The row begins with the place in the
    // list, followed by the component's rank.
    EXPECT_EQ(lines[2].rfind("   1     1 ", 0), 0u) << lines[2];
    // The spaces on both sides make the whole column match, so 147.99 or 47.991 would not pass.
    EXPECT_NE(lines[2].find(" 47.99 "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" 233.96 "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" 113150"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("   2     2 ", 0), 0u) << lines[3];
    EXPECT_EQ(run.err, "");
    // --wide adds the component's own direction
    const ToolRun wide =
        RunTool({"extract", "city.exr", "--min-share", "0", "--wide"}, zok_test::HdriDir());
    // The line break in the pattern pins the component's direction to the end of the row.
    EXPECT_NE(wide.out.find("      58.36      79.45\n"), std::string::npos) << wide.out;

    // By strength: night's lights listed strongest first, each with the component's rank
    const ToolRun night = RunTool(
        {"extract", "night.exr", "--lights", "all", "--min-share", "0.001"}, zok_test::HdriDir());
    std::vector<int> ranks;
    std::istringstream rows(night.out);
    for (std::string line; std::getline(rows, line);) {
        int place = 0;
        int rank = 0;
        // Only the rows of lights start with two integers, so this skips the summary and the
        // headings without counting lines.
        if (std::sscanf(line.c_str(), "%d %d", &place, &rank) == 2) {
            ranks.push_back(rank);
        }
    }
    // The eighth light of the component comes fourth by strength. Rank 12 is missing while 13 is
    // listed, so ranks keep their numbers when a light is left out.
    EXPECT_EQ(ranks, (std::vector<int>{1, 2, 3, 8, 4, 10, 6, 9, 5, 7, 11, 13})) << night.out;
}

TEST(ToolExtract, WideTableAddsEachLightsQuantities) {
    // The two runs differ only in --wide, so the narrow table can serve as the expected start of
    // the wide one.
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
    EXPECT_EQ(wideLine, narrowLine);
    // Reads the wide table's headings. The narrow table's are still unread, which is why two
    // narrow lines but only one wide line are read before the rows are compared.
    std::getline(wideLines, wideLine);
    EXPECT_NE(wideLine.find("irradiance (r, g, b)"), std::string::npos) << wideLine;
    // Each row starts as the narrow one and goes on with the irradiance's red channel first
    const std::size_t redAt = library.json.find("\"irradiance\": [") + 15;
    const double red = std::stod(library.json.substr(redAt));
    std::getline(narrowLines, narrowLine);
    std::getline(narrowLines, narrowLine);
    std::getline(wideLines, wideLine);
    EXPECT_EQ(wideLine.rfind(narrowLine, 0), 0u) << wideLine;
    char redText[32];
    std::snprintf(redText, sizeof redText, " %.4g ", red);
    // The search starts where the narrow row ends, so an equal number in one of the shared columns
    // cannot satisfy it. The value is shown with four significant digits, so 12.3456 would appear
    // as 12.35.
    EXPECT_NE(wideLine.find(redText, narrowLine.size()), std::string::npos) << wideLine;
}

TEST(ToolExtract, OneThreadAndManyGiveTheSameFiles) {
    // Decoding and encoding on OpenEXR's workers changes nothing in what is read or written.
    TempDir dir;
    // Each run adds its JSON and then its image: entries 0 and 1 come from one thread, 2 and 3
    // from five.
    std::vector<std::string> outputs;
    for (const char* threads : {"1", "5"}) {
        // The file names differ between the runs, so the JSON can only be equal as long as it does
        // not contain the output path.
        const std::string path = dir / (std::string("processed-") + threads + ".exr");
        const ToolRun run = RunTool(
            {"extract", "sunset.exr", "--json", "-", "--output", path, "--threads", threads},
            zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        outputs.push_back(run.out);
        outputs.push_back(ReadWholeFile(path));
    }
    EXPECT_EQ(outputs[0], outputs[2]);
    // A plain comparison, because EXPECT_EQ would print both binary files on a failure.
    EXPECT_TRUE(outputs[1] == outputs[3]) << "the EXR files differ";
}

TEST(ToolExtract, JsonFileHoldsWhatStandardOutputGets) {
    TempDir dir;
    const ToolRun toFile =
        RunTool({"extract", "night.exr", "--json", dir / "night.json"}, zok_test::HdriDir());
    ASSERT_EQ(toFile.exitCode, 0) << Describe(toFile);
    // With the JSON going to a file, standard output is free for the table.
    EXPECT_NE(toFile.out.find("night.exr: 1024 x 512 pixels"), std::string::npos) << toFile.out;
    EXPECT_EQ(ComponentKeys(ReadWholeFile(dir / "night.json")),
              ReadWholeFile(zok_test::ReferenceDir() + "/night-defaults.json"));
    // The exact listing also shows that no temporary file stays behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"night.json"});
}

TEST(ToolExtract, Utf8PathsWithSpacesWork) {
    // Every path absolute, in a folder with non-ASCII letters and spaces (on Windows with the
    // drive letter and backslashes), given and reported as UTF-8.
    TempDir dir;
    // The u8 literal is UTF-8 on every platform, so the folder's name does not depend on the
    // system's code page.
    const fs::path folder = dir.path() / u8"Ünïcode ☀ folder";
    fs::create_directory(folder);
    fs::copy_file(zok_test::HdriDir() + "/night.exr", folder / u8"nïght 空.exr");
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
    // The reference was made with the bare file name, so the expected text takes a new "source"
    // and the rest of the reference from ", "width"" on. The path is escaped because Windows paths
    // contain backslashes, which JSON has to double.
    EXPECT_EQ(ComponentKeys(ReadWholeFile(PathFromUtf8(json))),
              "{\"source\": \"" + JsonEscaped(input) + "\"" +
                  reference.substr(reference.find(", \"width\"")));
    EXPECT_TRUE(zok_test::ImageRef(
        ZOKPixelImage::CreateFromFile(ZOKString(output.c_str()), ZOKReadOnly, 0)));

    const std::string missing = inFolder(u8"nö such.exr");
    const ToolRun failed = RunTool({"extract", missing});
    // A missing input ends with exit code 2, unlike the 1 for an image with non-finite pixels.
    // Standard error must hold this one line and nothing else.
    EXPECT_EQ(failed.exitCode, 2) << Describe(failed);
    EXPECT_EQ(failed.err, "hdri-lights: " + missing + ": no such file\n");

    // A batch over the folder: both images (the processed one too), named after their files
    const fs::path out = dir.path() / u8"öut";
    const ToolRun batch = RunTool({"batch", Utf8FromPath(folder), "--out", Utf8FromPath(out)});
    ASSERT_EQ(batch.exitCode, 0) << Describe(batch);
    // The folder also holds the JSON file of the first run, which is no image and gets no result.
    // Result names keep the image's extension before ".json", so images that differ only in
    // extension do not overwrite each other.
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
    saving.outputPath = (dir / "library.hdr").c_str();
    LibraryRun saved;
    RunLibrary("sunset.exr", saving, saved);

    // The upper-case ".EXR" checks that the format is chosen whatever the case of the extension.
    for (const char* extension : {".exr", ".pfm", ".hdr", ".EXR"}) {
        const std::string path = dir / (std::string("tool") + extension);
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
        // RGBE rounds the pixels, so they cannot equal the component's floats. The file is instead
        // held byte for byte to the one the component saved; the other formats must return every
        // value unchanged.
        if (std::string(extension) == ".hdr") {
            EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(dir / "library.hdr"));
        } else {
            EXPECT_EQ(FirstPixelDifference(back.get(), library.processed.get()), "") << extension;
        }
    }
}

TEST(ToolExtract, PreviewHasTheSourceSizeAndMarksTheBestLight) {
    // The expected position is worked out below from the first option of each set alone, so a new
    // set needs its own branch there. As it stands, any other set that is not empty counts as mode
    // none.
    const std::vector<std::vector<std::string>> optionSets = {
        {}, {"--lights", "all", "--mode", "blackout"}, {"--mode", "none"}};
    for (const std::vector<std::string>& options : optionSets) {
        TempDir dir;
        const std::string path = dir / "preview.png";
        std::vector<std::string> arguments = {"extract", "studio.exr",  "--preview",
                                              path,      "--min-share", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunTool(arguments, zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        // Asking only for a preview must not create other files.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"preview.png"});

        int width = 0;
        int height = 0;
        int channels = 0;
        // The last argument makes stb_image deliver three channels whatever the file holds, and
        // the pixel offset below relies on that.
        unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 512);

        // The marker of light 1 sits where its energy is (on its centroid when it removed
        // nothing), in the first rank colour (255, 220, 0)
        ZOKVisHDRILightParameters parameters;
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
        // Position by the centroid, used when the light removed nothing. In the 1024 x 512 image a
        // vertical angle of 0 gives row 256, and a horizontal angle of pi/2 gives column 1.0 *
        // 1024 * 0.5 = 512.
        long row = std::lround((best.verticalAngle / ZOKPI + 0.5) * height);
        long column = std::lround((1.5 - best.horizontalAngle / ZOKPI) * width * 0.5);
        if (library.quantities[0].solidAngle > 0.0) {
            const zok::scene::ImagePoint point =
                zok::scene::ImagePointOfDirection(library.quantities[0].imageEnergyDirection);
            // u and v are fractions of the image's width and height. The cast drops the decimals
            // and so names the pixel that contains the point, where the centroid above is rounded
            // to the nearest index.
            column = static_cast<long>(point.u * width);
            row = static_cast<long>(point.v * height);
        }
        // Pixels are stored row by row with three bytes each, so row 256, column 512 starts at
        // (256 * 1024 + 512) * 3 = 787968.
        const unsigned char* p = pixels + (static_cast<std::size_t>(row) * width + column) * 3;
        EXPECT_EQ(p[0], 255) << "at column " << column << ", row " << row;
        EXPECT_EQ(p[1], 220) << "at column " << column << ", row " << row;
        EXPECT_EQ(p[2], 0) << "at column " << column << ", row " << row;
        stbi_image_free(pixels);
    }
}

}  // namespace

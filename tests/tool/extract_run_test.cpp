// hdri-lights end to end: extract's run around the component. Non-finite pixels fail or are
// repaired, saying so; the cuts restore the dropped lights' areas; a relative threshold is its
// share of the map's maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <half.h>

#include "../test_support.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "tool_checks.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::Describe;
using tool_test::FirstDifference;
using tool_test::FirstPixelDifference;
using tool_test::LibraryRun;
using tool_test::ReadWholeFile;
using tool_test::RunLibrary;
using tool_test::RunTool;
using tool_test::SortedEntries;
using tool_test::TempDir;
using tool_test::ToolRun;
using tool_test::WithoutRunRecord;

/// Writes the R, G, B of `image` as a half-float OpenEXR file, as most HDRIs ship.
void WriteHalfExr(const std::string& path, ZOKPixelImage* image) {
    int32_t width = 0;
    int32_t height = 0;
    image->GetSize(width, height);
    const std::size_t nPixels = static_cast<std::size_t>(width) * height;
    // The source may hold more than three channels per pixel, so its stride is separate from the
    // fixed three of the output.
    const std::size_t channels = static_cast<std::size_t>(image->GetChannelCount());
    std::vector<half> halves(nPixels * 3);
    for (std::size_t i = 0; i < nPixels; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            // NaN and infinity stay what they are in a half. Finite values from 65520 up would
            // round to infinity as well and raise the number of non-finite pixels.
            halves[i * 3 + k] = half(image->GetPixelData()[i * channels + k]);
        }
    }
    Imf::Header header(width, height);
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B"};
    for (std::size_t k = 0; k < 3; ++k) {
        header.channels().insert(names[k], Imf::Channel(Imf::HALF));
        // The channels are interleaved: each slice starts k halves in, at byte 0, 2 or 4, and
        // steps 6 bytes per pixel and 6 * width per row, which is 6144 for a width of 1024. The
        // slices only point into `halves`, so it has to live until writePixels returns.
        frame.insert(names[k], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.data() + k),
                                          3 * sizeof(half), 3 * sizeof(half) * width));
    }
    // The header is written when the file is opened, so the channels must be in it by now.
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
}

TEST(ToolNonFinite, AnInputWithNonFinitePixelsFailsOrIsRepairedAndSaysSo) {
    TempDir dir;
    // The studio with one +inf inside its brightest area and one NaN in the dark
    zok_test::ImageRef studio(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/studio.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(studio);
    LibraryRun library;
    // This run reads the intact file from disk, not the image edited below, so the light's
    // position comes from clean pixels.
    RunLibrary("studio.exr", ZOKVisHDRILightParameters(), library);
    const ZOKVisHDRILight& best = library.result.lights[0];
    // Turns the light's angles back into a pixel of the 1024 x 512 image. A horizontal angle of
    // pi/2 gives column (1.5 - 0.5) * 512 = 512, and a vertical angle of 0 gives row 0.5 * 512 =
    // 256.
    const auto column =
        static_cast<int32_t>(std::lround((1.5 - best.horizontalAngle / ZOKPI) * 512));
    const auto row = static_cast<int32_t>(std::lround((best.verticalAngle / ZOKPI + 0.5) * 512));
    zok_test::PixelAt(studio.get(), column, row)[0] = zok_test::kInf;
    // The two bad values lie in different pixels and in one channel each, so the tool has to look
    // at every channel to reach the count of 2 expected below.
    zok_test::PixelAt(studio.get(), 3, 500)[1] = zok_test::kNaN;
    ASSERT_EQ(studio->WriteToFile(ZOKString("PFM"), ZOKString((dir / "bad.pfm").c_str())), 0);
    WriteHalfExr(dir / "bad.exr", studio.get());

    const char* const kRepairHint = "--repair-non-finite replaces them";
    // Each case runs on the same two bad pixels. The messages are searched for one by one, so
    // their order and the text between them are left open.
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
        // Starts every case with an empty folder; files left by the case before would upset the
        // exact listings below.
        fs::remove_all(out);
        fs::create_directory(out);
        // The relative paths are resolved in the temporary folder, where the tool runs. That is
        // also why the expected messages name the input as plain "bad.exr" or "bad.pfm".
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
        if (c.exitCode != 0) {
            // A failed run must leave nothing behind, neither the JSON nor the image.
            EXPECT_TRUE(SortedEntries(out).empty()) << c.what;
            continue;
        }
        const std::string json = ReadWholeFile(out + "/l.json");
        // JSON has no way to write NaN or infinity, so a null among the results is taken as a sign
        // that one got through. The search ends at "settings", so a null after that key does not
        // count.
        EXPECT_EQ(json.substr(0, json.find("\"settings\"")).find("null"), std::string::npos)
            << json;
        EXPECT_EQ(SortedEntries(out), (std::vector<std::string>{"l.json", "p.exr"})) << c.what;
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
        // A light's share is measured against the strongest light, not the sum. At 0.5 the second
        // stays, as 0.34 / 0.63 is about 0.54, and the third goes, as 0.155 / 0.63 is about 0.25.
        // With 6000 pixels as the minimum, 15328 and 8144 pass and 5680 does not.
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
    // -1 keeps every light, so this run's processed image shows all four areas removed. The loop
    // below uses it to find where a dropped light had an effect.
    keepAll.lightsToKeep = -1;
    RunLibrary("studio.exr", keepAll, all);
    ASSERT_EQ(all.result.lights.size(), 4u);
    for (const auto& c : cases) {
        std::string label;
        for (const std::string& option : c.options) {
            label += option + " ";
        }
        TempDir dir;
        // "--lights all" lifts the limit on the number of lights, so only the cuts in the case's
        // options decide how many remain.
        std::vector<std::string> arguments = {"extract", "studio.exr", "--lights", "all",
                                              "--json",  "-",          "--output", dir / "p.pfm"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(arguments, zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << label << "\n" << Describe(run);

        // Exactly the component keeping that many
        ZOKVisHDRILightParameters parameters;
        // The component keeps the first lights in its own ranking, so this comparison holds only
        // while a cut drops lights from the end of that ranking, as each case here does.
        parameters.lightsToKeep = c.kept;
        LibraryRun library;
        RunLibrary("studio.exr", parameters, library);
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
        std::size_t nRestored = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            // Picks the values that change when all four lights are removed but stay as in the
            // source when only the kept ones are, which means a dropped light alone was
            // responsible.
            if (everyArea[i] != source[i] && kept[i] == source[i]) {
                ++nRestored;
                // Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal.
                EXPECT_EQ(zok_test::Bits(tool[i]), zok_test::Bits(source[i])) << label << i;
            }
        }
        // With all four kept, nothing may count as restored. In every other case something must,
        // or the loop above would have passed without checking a single value.
        EXPECT_EQ(nRestored > 0, c.kept < 4) << label;
    }
}

TEST(ToolThreshold, RelativeThresholdIsTheFractionOfTheMapMaximum) {
    // A minimum share of 0 turns that cut off, so the tool's lights can be compared with a plain
    // component run.
    const ToolRun run = RunTool(
        {"extract", "city.exr", "--json", "-", "--threshold-relative", "0.25", "--min-share", "0"},
        zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // city's map maximum at the defaults is 51.739876
    const float threshold = 0.25f * 51.739876f;
    ZOKVisHDRILightParameters parameters;
    // A quarter is a power of two, so the product is exact in float, about 12.934969, and adds no
    // rounding of its own to the exact comparison below.
    parameters.threshold = threshold;
    LibraryRun library;
    RunLibrary("city.exr", parameters, library);
    EXPECT_EQ(WithoutRunRecord(run.out), library.json)
        << FirstDifference(WithoutRunRecord(run.out), library.json);
    // The run record holds the resolved threshold, not the fraction. The closing comma makes the
    // whole number match, not just its first digits.
    EXPECT_NE(
        run.out.find("\"run\": {\"threshold\": " + hdri_lights::FormatJsonNumber(threshold) + ","),
        std::string::npos)
        << run.out;
}

}  // namespace

// hdri-lights end to end: info describes each file, as text and as JSON lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "../test_support.h"
#include "files/lights_json.h"
#include "tool_checks.h"
#include "tool_runner.h"

namespace {

using tool_test::CountLines;
using tool_test::Describe;
using tool_test::RunTool;
using tool_test::TempDir;
using tool_test::ToolRun;

// Checks what the info command prints, as text and as JSON, mostly by searching for fragments so
// that other fields may change freely. This first test works out the size-independent figures of
// city.exr through the library and compares them with the tool's text. The second generates an
// image with odd pixels, has the tool write a half-float file, and describes both files in one run
// for each output form.
TEST(ToolInfo, ReportsSizeFormatLuminanceAndMapMaximum) {
    const ToolRun run = RunTool({"info", "city.exr"}, zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);

    zok_test::ImageRef city(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/city.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(city);
    int32_t width = 0;
    int32_t height = 0;
    city->GetSize(width, height);
    // Starting below every finite value lets the first finite luminance take over, even in an
    // image with no positive ones.
    float maximum = -INFINITY;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float* p = zok_test::PixelAt(city.get(), x, y);
            // The grouping fixes the order of the float additions. Another order could change the
            // last bits, and with them the digits searched for below.
            maximum = std::max(maximum, (p[0] * 0.299f + p[1] * 0.587f) + p[2] * 0.114f);
        }
    }
    // Format 11 is the one expected to be described as RGBA; other formats are expected as RGB.
    const std::string format = std::to_string(city->GetFormat());
    // The space after the maximum ends the number, so a longer one that merely begins with the
    // same digits does not match.
    for (const std::string& expected :
         {std::string("size        1024 x 512 pixels"),
          "channels    " + std::to_string(city->GetChannelCount()),
          "in memory   format " + format + " (RGB" + (format == "11" ? "A" : "") + " 32-bit float)",
          std::string("stored      OpenEXR, 32-bit float, zip compression"),
          " max " + hdri_lights::FormatJsonNumber(maximum) + " ",
          // the map maximum of city-defaults
          std::string("mapMaximum  51.739876 (default settings)")}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << "missing \"" << expected << "\"\n"
                                                             << run.out;
    }
}

TEST(ToolInfo, ManyFilesAsJsonWithStoredTypeOddPixelsAndAspect) {
    TempDir dir;
    // 64 x 40 (not 2:1) with one NaN pixel, one +inf and one negative one
    zok_test::ImageRef odd = zok_test::MakeImage(64, 40, 3, [](int32_t x, int32_t y) {
        // One NaN channel is enough to make the whole luminance NaN, so this pixel and the
        // infinite one below give the count of 2 non-finite pixels.
        if (x == 1 && y == 1) {
            return zok_test::Rgb{zok_test::kNaN, 0.5f, 0.5f};
        }
        if (x == 30 && y == 20) {
            return zok_test::Rgb{zok_test::kInf, 0.5f, 0.5f};
        }
        // Only red is negative at (2, 2). With the weights 0.299, 0.587 and 0.114 its luminance is
        // still about 0.276, so the pixel has to be found by its channels and not by its
        // luminance.
        return zok_test::Rgb{x == 2 && y == 2 ? -0.25f : 0.5f, 0.5f, 0.5f};
    });
    ASSERT_EQ(odd->WriteToFile(ZOKString("PFM"), ZOKString((dir / "odd.pfm").c_str())), 0);
    const ToolRun half =
        RunTool({"extract", zok_test::HdriDir() + "/studio.exr", "--output", dir / "half.exr",
                 "--pixel-type", "half", "--compression", "piz"});
    ASSERT_EQ(half.exitCode, 0) << Describe(half);

    // Running inside the folder keeps the names bare, so the expected text does not depend on the
    // temporary path.
    const ToolRun text = RunTool({"info", "odd.pfm", "half.exr"}, dir.path().string());
    ASSERT_EQ(text.exitCode, 0) << Describe(text);
    // Several fragments span line breaks, which also pins the order of neighbouring lines.
    for (const char* expected :
         {"odd.pfm\n  size        64 x 40 pixels\n  stored      PFM, 32-bit float\n",
          "  non-finite  2 pixels (NaN or infinite luminance, left out above)\n",
          "  negative    1 pixel (R, G or B below 0, down to -0.25; 1.995121e-05 of the image's "
          "energy)\n  mapMaximum  not finite (default settings)\n",
          "\nhalf.exr\n  size        1024 x 512 pixels\n  stored      OpenEXR, half float, piz "
          "compression\n"}) {
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    }
    // The whole of stderr is compared, so half.exr, at 1024 x 512, must draw no warning.
    EXPECT_EQ(text.err,
              "hdri-lights: warning: odd.pfm: 64 x 40 is not 2:1; an equirectangular panorama is "
              "twice as wide as it is high\n");

    const ToolRun json = RunTool({"info", "--json", "odd.pfm", "half.exr"}, dir.path().string());
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    // Each file gives one line, so the output can be read line by line.
    ASSERT_EQ(CountLines(json.out), 2u) << json.out;
    // Position 0 ties the match to the start of the output, so odd.pfm must come first, in the
    // order of the arguments.
    EXPECT_EQ(json.out.rfind("{\"source\": \"odd.pfm\", \"width\": 64, \"height\": 40, \"format\": "
                             "\"PFM\", \"pixelType\": \"32-bit float\", \"compression\": null, "
                             "\"channels\": 3, ",
                             0),
              0u)
        << json.out;
    // JSON has no way to write infinity, so the map maximum is null where the text says "not
    // finite". The energy share has more digits here than in the text.
    EXPECT_NE(
        json.out.find("\"nonFinitePixels\": 2, \"negativePixels\": 1, \"mostNegative\": -0.25, "
                      "\"negativeEnergyShare\": 1.9951211467125968e-05, \"mapMaximum\": null}"),
        std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\n{\"source\": \"half.exr\", \"width\": 1024, \"height\": 512, "
                            "\"format\": \"OpenEXR\", \"pixelType\": \"half float\", "
                            "\"compression\": \"piz\""),
              std::string::npos)
        << json.out;
}

}  // namespace

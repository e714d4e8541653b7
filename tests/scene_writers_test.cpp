// The export writers against golden files, on a hand-made scene: one light off every axis, one
// straight overhead and one a rectangle stands for, once as extracted and once with an
// orientation.
//
// To renew the golden files after a deliberate change of format, run the test with
// ZOK_RENEW_GOLDEN=1 and review the difference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>

#include "scene/directions.h"
#include "scene/scene_export.h"

namespace {

using zok::scene::ExportLight;
using zok::scene::SceneExport;

// ZOK_TEST_DATA_DIR has to be defined by the build as a string literal. The files are therefore
// found whatever directory the test is started from, as long as that path is absolute.
std::string GoldenPath(const std::string& name) {
    return std::string(ZOK_TEST_DATA_DIR) + "/scene/" + name;
}

// Binary mode keeps line endings as they are on disk, so the comparison is byte for byte. A file
// that can't be opened gives an empty string rather than an error, so a missing golden file shows
// up as a failed comparison.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The first line where two texts differ, both sides shown.
std::string FirstDifferentLine(const std::string& actual, const std::string& expected) {
    std::istringstream a(actual);
    std::istringstream e(expected);
    std::string lineA;
    std::string lineE;
    // The loop has no bound of its own: it ends at the first difference or once both texts have
    // run out.
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreE = static_cast<bool>(std::getline(e, lineE));
        if (!moreA && !moreE) {
            return "identical";
        }
        // Comparing the lines alone would miss a text that ends early where the other goes on with
        // an empty line: for "a\n" against "a\n\n" both second lines are empty, and only moreA and
        // moreE differ.
        if (lineA != lineE || moreA != moreE) {
            return "line " + std::to_string(line) + ":\n  wrote:  " + lineA +
                   "\n  golden: " + lineE;
        }
    }
}

void ExpectGolden(const std::string& text, const std::string& name) {
    const std::string path = GoldenPath(name);
    // Being set is enough: any value of the variable, "0" included, renews the files.
    if (std::getenv("ZOK_RENEW_GOLDEN") != nullptr) {
        // The temporary stream is flushed and closed at the end of this statement, before ReadText
        // opens the same path. Given a name, it would stay open and the read could see an
        // incomplete file.
        std::ofstream(path, std::ios::binary) << text;
    }
    const std::string golden = ReadText(path);
    // Whether the texts match is decided on the whole strings; FirstDifferentLine only words the
    // message. EXPECT rather than ASSERT lets the remaining writers be compared after a mismatch.
    EXPECT_EQ(text, golden) << name << ": " << FirstDifferentLine(text, golden);
}

SceneExport HandMadeScene() {
    SceneExport scene;
    scene.sourceName = "sky \"dawn\".exr";
    scene.environmentImage = "../images/sky processed.exr";
    scene.imageWidth = 2048;
    scene.imageHeight = 1024;
    scene.luxScale = 2.0;
    ExportLight low;
    low.direction = zok::scene::DirectionOfElevationAzimuth(10.0, 30.0);
    low.imageDirection = low.direction;
    low.colour = {1.0, 0.75, 0.5};
    low.irradiance = 12.5;
    low.angularDiameter = 0.5;
    ExportLight overhead;
    overhead.direction = {0.0, 0.0, 1.0};
    overhead.imageDirection = overhead.direction;
    overhead.colour = {0.25, 0.5, 1.0};
    overhead.irradiance = 0.75;
    overhead.angularDiameter = 20.0;
    // A window low in the west, its long side upright.
    ExportLight window;
    window.direction = zok::scene::DirectionOfElevationAzimuth(15.0, 200.0);
    window.imageDirection = window.direction;
    window.colour = {0.5, 0.75, 1.0};
    window.irradiance = 3.0;
    window.angularDiameter = 25.0;
    window.rectangle = true;
    // The elevation is the window's own 15 plus 90 at the same azimuth, which makes the axis
    // perpendicular to the direction and keeps it in the same vertical plane. Change one of the
    // two and the other has to follow.
    window.majorAxis = zok::scene::DirectionOfElevationAzimuth(105.0, 200.0);
    window.majorHalfExtent = 20.0;
    window.minorHalfExtent = 8.0;
    // The sphere values differ from colour and irradiance (0.7 against 0.75, 3.5 against 3.0), so
    // a writer that mixes up the two sets changes its output.
    window.sphereColour = {0.5, 0.7, 1.0};
    window.sphereIrradiance = 3.5;
    scene.lights = {low, overhead, window};
    return scene;
}

// The nine numbers are a matrix row by row: the rows (0, -1, 0) and (1, 0, 0) take (1, 0, 0) to
// (0, 1, 0). Read by columns they would turn the other way. The lights themselves stay as
// HandMadeScene made them.
SceneExport TurnedScene() {
    SceneExport scene = HandMadeScene();
    // 90° about +Z: x -> y, y -> -x.
    scene.orientation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    return scene;
}

/// Every writer, with the extension of its golden files.
const struct {
    std::string (*write)(const SceneExport&);
    const char* extension;
} kWriters[] = {
    {zok::scene::WriteGltf, "gltf"},
    {zok::scene::WriteUsda, "usda"},
    {zok::scene::WriteIbl, "ibl"},
    {zok::scene::WriteBlenderScript, "py"},
};

// The paths cover an absolute one, one with backslashes and a relative one. No other field of the
// scene contains "someone" or "sky.exr", the image being "sky processed.exr", so both searches
// speak for sourceName alone.
TEST(SceneWriters, NameTheSourceByItsFileNameOnly) {
    for (const char* source :
         {"/home/someone/private/sky.exr", "C:\\Users\\someone\\sky.exr", "../someone/sky.exr"}) {
        SceneExport scene = HandMadeScene();
        scene.sourceName = source;
        for (const auto& writer : kWriters) {
            const std::string text = writer.write(scene);
            EXPECT_EQ(text.find("someone"), std::string::npos) << writer.extension << " " << source;
            EXPECT_NE(text.find("sky.exr"), std::string::npos) << writer.extension << " " << source;
        }
    }
}

// Where the test is skipped it returns before the loop, so ZOK_RENEW_GOLDEN writes nothing there.
TEST(SceneWriters, MatchTheGoldenFiles) {
#if defined(_WIN32)
    // An open difference, not a tolerance: the basis vectors of the environment are doubles
    // from cos and sin, and mingw's C runtime computes those with the x87 unit, whose cos of a
    // quarter turn is 6.123031769111886e-17 where glibc's (the golden files') is
    // 6.123233995736766e-17.
    GTEST_SKIP() << "mingw's cos and sin differ from glibc's in the last bits near their zeros";
#endif
    for (const auto& writer : kWriters) {
        // The scene behind the "two-lights" files holds all three lights, the rectangle included.
        ExpectGolden(writer.write(HandMadeScene()), std::string("two-lights.") + writer.extension);
        ExpectGolden(writer.write(TurnedScene()), std::string("turned.") + writer.extension);
    }
}

TEST(SceneWriters, NoLightsStillGiveAnEnvironment) {
    SceneExport scene = HandMadeScene();
    scene.lights.clear();
    const std::string gltf = zok::scene::WriteGltf(scene);
    EXPECT_EQ(gltf.find("KHR_lights_punctual"), std::string::npos) << gltf;
    EXPECT_NE(gltf.find("\"image\": \"../images/sky processed.exr\""), std::string::npos) << gltf;
    const std::string usda = zok::scene::WriteUsda(scene);
    EXPECT_NE(usda.find("def DomeLight"), std::string::npos) << usda;
    EXPECT_EQ(usda.find("DistantLight"), std::string::npos) << usda;
    EXPECT_EQ(zok::scene::WriteIbl(scene).find("[Sun]"), std::string::npos);
    // The closing bracket directly on the next line means the list is written but has no entries.
    EXPECT_NE(zok::scene::WriteBlenderScript(scene).find("SUNS = [\n]"), std::string::npos);
}

// The expected path leads from the export file's folder, not from the file: a.usda lies in
// out/scenes, so one step up reaches out. In the last case both paths reduce to the folder b,
// which leaves just the file name.
TEST(SceneWriters, RelativeImagePaths) {
    const struct {
        const char *exportFile, *image, *expected;
    } cases[] = {
        {"out/scene.gltf", "out/processed.exr", "processed.exr"},
        {"out/scenes/a.usda", "out/processed.exr", "../processed.exr"},
        {"a.py", "images/p.hdr", "images/p.hdr"},
        {"/tmp/x/a.ibl", "/tmp/y/p.exr", "../y/p.exr"},
        {"./a/../b/s.gltf", "b/./p.exr", "p.exr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zok::scene::RelativeImagePath(c.exportFile, c.image), c.expected)
            << c.exportFile << " -> " << c.image;
    }
}

}  // namespace

// Each format has its own limits: the double quote is refused for IBL and carried by USDA, the @
// the other way round. The problem function and the writer must agree, so that asking first
// predicts whether writing throws.
TEST(SceneWriters, AnImagePathTheFormatCannotCarryIsRefusedNotAltered) {
    const struct {
        std::string (*write)(const SceneExport&);
        std::string (*problem)(const std::string&);
        const char* image;
        bool carried;
    } cases[] = {
        {zok::scene::WriteIbl, zok::scene::IblImagePathProblem, "sky \"dawn\".exr", false},
        {zok::scene::WriteIbl, zok::scene::IblImagePathProblem, "sky\ndawn.exr", false},
        {zok::scene::WriteIbl, zok::scene::IblImagePathProblem, "sky@dawn's.exr", true},
        {zok::scene::WriteUsda, zok::scene::UsdaImagePathProblem, "sky@dawn.exr", false},
        {zok::scene::WriteUsda, zok::scene::UsdaImagePathProblem, "sky\tdawn.exr", false},
        {zok::scene::WriteUsda, zok::scene::UsdaImagePathProblem, "sky \"dawn\".exr", true},
    };
    for (const auto& c : cases) {
        SceneExport scene = HandMadeScene();
        scene.environmentImage = c.image;
        // An empty problem text means that the path can be written.
        EXPECT_EQ(c.problem(c.image).empty(), c.carried) << c.image;
        if (c.carried) {
            EXPECT_NE(c.write(scene).find(c.image), std::string::npos) << c.image;
        } else {
            EXPECT_THROW(c.write(scene), std::invalid_argument) << c.image;
        }
    }
}

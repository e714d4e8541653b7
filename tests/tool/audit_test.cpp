// hdri-lights end to end: audit's table and JSON of the energy split.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "../test_support.h"
#include "files/lights_json.h"
#include "scene/energy_audit.h"
#include "tool_checks.h"
#include "tool_runner.h"

namespace {

using tool_test::Describe;
using tool_test::ReadWholeFile;
using tool_test::RunTool;
using tool_test::TempDir;
using tool_test::ToolRun;

// Audits one image twice through the tool, with and without solid-angle weighting, and checks that
// the weighted split closes while the unweighted one does not. The JSON is searched as plain text,
// so its key order and spacing are under test too. The source integral is computed again in this
// process from the same image file and compared as formatted numbers.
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
    const std::size_t processed = json.find("], \"processed\": [");
    const std::size_t lights = json.find("], \"lights\": [");
    const std::size_t unaccounted = json.find("], \"unaccounted\": [");
    ASSERT_NE(unaccounted, std::string::npos) << json;
    // Each key searched for above starts with the bracket that ends the array before it. Finding
    // the next ']' exactly there shows that no other array lies between, and a missing key fails
    // here too.
    EXPECT_EQ(json.find(']'), processed) << json;
    EXPECT_EQ(json.find(']', processed + 1), lights) << json;
    EXPECT_EQ(json.find(']', lights + 1), unaccounted) << json;
    EXPECT_NE(json.find("\"closes\": true"), std::string::npos) << json;

    // The source's integral is the image's own
    zok_test::ImageRef image(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/forest.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(image);
    const zok::scene::Rgb integral = zok::scene::SphereIntegral(*image.get());
    using hdri_lights::FormatJsonNumber;
    // The text "source": [ has 11 characters, so the comparison runs from the first number up to
    // the closing bracket.
    const std::size_t at = json.find("\"source\": [") + 11;
    EXPECT_EQ(json.substr(at, json.find(']', at) - at), FormatJsonNumber(integral[0]) + ", " +
                                                            FormatJsonNumber(integral[1]) + ", " +
                                                            FormatJsonNumber(integral[2]));

    const ToolRun unweighted =
        RunTool({"audit", "forest.exr", "--no-solid-angle"}, zok_test::HdriDir());
    // A split that does not close still exits with 0; the printed text gives the reason.
    ASSERT_EQ(unweighted.exitCode, 0) << Describe(unweighted);
    EXPECT_NE(unweighted.out.find("does not close"), std::string::npos) << unweighted.out;
    EXPECT_NE(unweighted.out.find("solid-angle weighting is off"), std::string::npos);
}

}  // namespace

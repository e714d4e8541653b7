// hdri-lights end to end: extract's JSON and processed image of every bundled HDRI under the
// reference settings, held to the reference results to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../test_support.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "tool_checks.h"
#include "tool_runner.h"

namespace {

using tool_test::ComponentKeys;
using tool_test::Describe;
using tool_test::FirstDifference;
using tool_test::kLiteral;
using tool_test::ReadWholeFile;
using tool_test::RunTool;
using tool_test::TempDir;
using tool_test::ToolRun;

// Each case pairs an image's bare name with one reference setting. The test adds ".exr" or ".json"
// itself, so the names must come without an extension.
class ToolReference
    : public testing::TestWithParam<std::tuple<const char*, zok_test::ReferenceSetting>> {};

TEST_P(ToolReference, JsonAndProcessedImageMatchToTheBit) {
    const std::string image = std::get<0>(GetParam());
    const zok_test::ReferenceSetting& setting = std::get<1>(GetParam());
    // This name finds both references: the JSON file, as in "night-defaults.json", and the entry
    // in the table of hashes. A new image or setting needs both under the same spelling.
    const std::string caseName = image + "-" + setting.name;

    // Run from inside the data directory with the bare name, as the reference was made
    TempDir dir;
    const std::string processedPath = dir / "processed.pfm";
    std::vector<std::string> arguments = {"extract", image + ".exr", "--json",
                                          "-",       "--output",     processedPath};
    arguments.insert(arguments.end(), setting.options.begin(), setting.options.end());
    arguments.insert(arguments.end(), kLiteral.begin(), kLiteral.end());
    const ToolRun run = RunTool(arguments, zok_test::HdriDir());
    ASSERT_EQ(run.exitCode, 0) << caseName << "\n" << Describe(run);

    // Only the tool's output goes through ComponentKeys. The reference file is compared as it
    // stands, so its spacing and number formatting count too.
    const std::string expected = ReadWholeFile(zok_test::ReferenceDir() + "/" + caseName + ".json");
    EXPECT_EQ(ComponentKeys(run.out), expected)
        << caseName << ": " << FirstDifference(ComponentKeys(run.out), expected);

    // The hash is taken from the file read back, so writing the PFM is tested along with the
    // processing.
    zok_test::ImageRef processed(
        ZOKPixelImage::CreateFromFile(ZOKString(processedPath.c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(processed) << caseName;
    // Static, so that cases running in one process load the table once.
    static const std::map<std::string, std::string> hashes = zok_test::ReferenceProcessedHashes();
    // at() below throws for a missing key; this check turns a missing hash into a failure that
    // names the case.
    ASSERT_EQ(hashes.count(caseName), 1u) << caseName;
    EXPECT_EQ(zok_test::ProcessedHash(processed.get()), hashes.at(caseName)) << caseName;
}

INSTANTIATE_TEST_SUITE_P(BundledHdris, ToolReference,
                         testing::Combine(testing::ValuesIn(zok_test::kBundledHdris),
                                          testing::ValuesIn(zok_test::ReferenceSettings())),
                         [](const testing::TestParamInfo<ToolReference::ParamType>& info) {
                             std::string name = std::string(std::get<0>(info.param)) + "_" +
                                                std::get<1>(info.param).name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. Names that differ only in '-'
                             // against '_' would collide.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

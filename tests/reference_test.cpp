// The whole extraction held to independently computed results for the bundled HDRIs, to the
// last bit: the lights as the tool's JSON writes them, and a hash of the processed image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "files/lights_json.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"
#include "util/luminance.h"

namespace {

// Runs the complete light extraction on real HDRI files in two suites. The first combines each
// bundled image with each reference setting and compares the JSON text and the image hash with
// stored results. The second needs no stored results: it keeps every region as a light and checks
// that no pixel stays above the threshold and that the regions together account for all candidate
// pixels. Both put the returned processed image into an ImageRef as soon as the extraction has
// succeeded, so that a later failed check does not leak it.
class ReferenceResults
    : public testing::TestWithParam<std::tuple<const char*, zok_test::ReferenceSetting>> {};

TEST_P(ReferenceResults, LightsAndProcessedImageMatchToTheBit) {
    const std::string image = std::get<0>(GetParam());
    const zok_test::ReferenceSetting& setting = std::get<1>(GetParam());
    // The same name selects the JSON file and the entry in the hash table, so both must be stored
    // under image-setting.
    const std::string caseName = image + "-" + setting.name;

    zok_test::ImageRef source(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/" + image + ".exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(source) << caseName;

    ZOKVisHDRILightParameters parameters;
    zok_test::ApplyReferenceSetting(setting, parameters);
    // A raw pointer: `source` has to stay in scope until the extraction is done.
    parameters.image = source.get();
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
        ZOKIVisHDRILightProcessing::CreateInstance());
    ZOKVisHDRILightResult result;
    ASSERT_EQ(instance->ExtractLights(parameters, result), 0) << caseName;
    zok_test::ImageRef processed(result.processedImage);

    int32_t width = 0;
    int32_t height = 0;
    source->GetSize(width, height);
    const std::string expectedJson =
        zok_test::ReadFileText(zok_test::ReferenceDir() + "/" + caseName + ".json");
    // Compares the whole text, so a changed digit, key order or line break fails as well as a
    // changed light.
    EXPECT_EQ(FormatLightsJson(image + ".exr", width, height, result), expectedJson) << caseName;

    // Static, so the table is read once and then serves the remaining parameter combinations in
    // the same process.
    static const std::map<std::string, std::string> hashes = zok_test::ReferenceProcessedHashes();
    // Checked first because at() throws on a missing key.
    ASSERT_EQ(hashes.count(caseName), 1u) << caseName;
    EXPECT_EQ(zok_test::ProcessedHash(processed.get()), hashes.at(caseName)) << caseName;
}

INSTANTIATE_TEST_SUITE_P(BundledHdris, ReferenceResults,
                         testing::Combine(testing::ValuesIn(zok_test::kBundledHdris),
                                          testing::ValuesIn(zok_test::ReferenceSettings())),
                         [](const testing::TestParamInfo<ReferenceResults::ParamType>& info) {
                             std::string name = std::string(std::get<0>(info.param)) + "_" +
                                                std::get<1>(info.param).name;
                             // GoogleTest accepts letters, digits and underscores in parameter
                             // names, and they must be unique. Two names that differ just in '-'
                             // against '_' would collide here.
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

/// Properties every extraction of a real HDRI must have, whatever the reference says.
class BundledHdriProperties : public testing::TestWithParam<const char*> {};

TEST_P(BundledHdriProperties, ClampingAllRegionsLeavesNothingAboveTheThreshold) {
    const std::string image = GetParam();
    zok_test::ImageRef source(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/" + image + ".exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(source);

    ZOKVisHDRILightParameters parameters;
    parameters.image = source.get();
    // A negative count keeps every region, so no clamped pixel gets its source value back.
    parameters.lightsToKeep = -1;
    // The concrete class instead of the interface, because the test reads candidateMask and
    // regions after the run.
    ZOKVisHDRILightProcessingImpl instance;
    ZOKVisHDRILightResult result;
    ASSERT_EQ(instance.ExtractLights(parameters, result), 0);
    zok_test::ImageRef processed(result.processedImage);

    // A clamped pixel's luminance equals the threshold up to the rounding of the scale and of
    // the three products: a few units in the last place.
    const float limit = parameters.threshold * (1.0f + 8.0f * 0x1.0p-24f);
    int32_t width = 0;
    int32_t height = 0;
    processed->GetSize(width, height);
    int64_t brightPixels = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float* p = zok_test::PixelAt(processed.get(), x, y);
            ASSERT_LE(Luminance(p[0], p[1], p[2]), limit)
                << image << " at (" << x << ", " << y << ")";
        }
    }
    for (const uint8_t byte : instance.candidateMask) {
        // A mask byte of 0 marks a candidate, so the zeros are counted.
        brightPixels += byte == 0 ? 1 : 0;
    }

    // Every candidate pixel belongs to exactly one region, and all regions became lights.
    int64_t regionPixels = 0;
    for (const ZOKVisHDRILight& light : result.lights) {
        regionPixels += light.pixelCount;
    }
    // A pixel in two regions would raise the sum and one left out would lower it.
    EXPECT_EQ(regionPixels, brightPixels) << image;
    EXPECT_EQ(result.lights.size(), instance.regions.size()) << image;
    // Goes into the test report for information; nothing is checked against it.
    RecordProperty("brightPixels", std::to_string(brightPixels));
    RecordProperty("regions", std::to_string(instance.regions.size()));
}

INSTANTIATE_TEST_SUITE_P(BundledHdris, BundledHdriProperties,
                         testing::ValuesIn(zok_test::kBundledHdris));

}  // namespace

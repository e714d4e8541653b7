// The whole extraction held to independently computed results for the bundled HDRIs, to the
// last bit: the lights as the tool's JSON writes them, and a hash of the processed image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/luminance.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"
#include "tools/hdri-lights/lights_json.h"

namespace {

// One named way of filling the parameters. The name becomes part of the JSON file name, the hash
// key and the test name, so renaming a setting means renaming its reference data too.
struct Setting {
    const char* name;
    void (*apply)(ZOKVisHDRILightParameters&);
};

// Each function edits freshly constructed parameters, so a field it leaves alone keeps its
// default.
const Setting kSettings[] = {
    {"defaults", [](ZOKVisHDRILightParameters&) {}},
    {"blackout-all",
     [](ZOKVisHDRILightParameters& p) {
         p.mode = 1;
         p.lightsToKeep = -1;
     }},
    {"factor1-2passes",
     [](ZOKVisHDRILightParameters& p) {
         p.reductionFactor = 1;
         p.dilationPasses = 2;
     }},
    {"dome-rotated",
     [](ZOKVisHDRILightParameters& p) {
         p.domeHeight = std::strtof("0.3", nullptr);
         p.domeRadius = std::strtof("2", nullptr);
         // A turn of 30 degrees about the third axis: 0.866 and 0.5 are its cosine and sine, and
         // the fourth number of each row, the offset, is zero.
         p.orientation = ZOKMathTransformation(0.8660254037844387, -0.5, 0, 0,  //
                                               0.5, 0.8660254037844387, 0, 0,   //
                                               0, 0, 1, 0);
         p.lightsToKeep = 5;
         p.threshold = std::strtof("2", nullptr);
     }},
};

// Reads whitespace-separated pairs of case name and hash. A name that appears twice keeps its last
// hash, and a trailing name without a hash is dropped because the loop condition fails.
std::map<std::string, std::string> ReadProcessedHashes() {
    std::map<std::string, std::string> hashes;
    std::istringstream lines(
        zok_test::ReadFileText(zok_test::ReferenceDir() + "/processed-hashes.txt"));
    std::string name;
    std::string hash;
    while (lines >> name >> hash) {
        hashes[name] = hash;
    }
    return hashes;
}

/// FNV-1a 64 over the R, G, B floats of every pixel, little-endian, row-major from the top.
std::string ProcessedHash(ZOKPixelImage* image) {
    int32_t width = 0;
    int32_t height = 0;
    image->GetSize(width, height);
    // The channel count is only the stride from pixel to pixel; a fourth channel is stepped over
    // and does not enter the hash.
    const int32_t channels = image->GetChannelCount();
    const float* data = image->GetPixelData();
    uint64_t hash = 0xcbf29ce484222325ull;
    // Widening before the multiplication keeps the product out of 32-bit arithmetic.
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t bits = zok_test::Bits(data[i * channels + k]);
            for (int32_t byte = 0; byte < 4; ++byte) {
                // Shifting takes the low byte first whatever the host's byte order. The XOR has to
                // come before the multiplication, otherwise this is FNV-1 and gives other hashes.
                hash ^= (bits >> (8 * byte)) & 0xFFu;
                hash *= 0x100000001b3ull;
            }
        }
    }
    // Sixteen hex digits and the terminating null. Padding with zeros keeps the text comparable
    // with the stored hash when the leading digits are zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

class ReferenceResults : public testing::TestWithParam<std::tuple<const char*, Setting>> {};

TEST_P(ReferenceResults, LightsAndProcessedImageMatchToTheBit) {
    const std::string image = std::get<0>(GetParam());
    const Setting setting = std::get<1>(GetParam());
    // The key to both references: an image "a" under "dome-rotated" reads "a-dome-rotated.json"
    // and the hash listed as "a-dome-rotated".
    const std::string caseName = image + "-" + setting.name;

    zok_test::ImageRef source(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/" + image + ".exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(source) << caseName;

    ZOKVisHDRILightParameters parameters;
    setting.apply(parameters);
    // Set after the setting has run, so no setting can replace the image under test.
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
    // The whole text is compared, so a change in the JSON's layout fails here just as a changed
    // light does.
    EXPECT_EQ(FormatLightsJson(image + ".exr", width, height, result), expectedJson) << caseName;

    // Static, so the hash file is read once and shared by the cases that run in this process.
    static const std::map<std::string, std::string> hashes = ReadProcessedHashes();
    // Checked first because at() throws for a missing name; this way the failure names the case.
    ASSERT_EQ(hashes.count(caseName), 1u) << caseName;
    EXPECT_EQ(ProcessedHash(processed.get()), hashes.at(caseName)) << caseName;
}

INSTANTIATE_TEST_SUITE_P(BundledHdris, ReferenceResults,
                         testing::Combine(testing::ValuesIn(zok_test::kBundledHdris),
                                          testing::ValuesIn(kSettings)),
                         [](const testing::TestParamInfo<ReferenceResults::ParamType>& info) {
                             // Test names may hold letters, digits and underscores, so hyphens are
                             // replaced: "factor1-2passes" ends as "factor1_2passes". The
                             // reference lookup keeps the hyphens.
                             std::string name = std::string(std::get<0>(info.param)) + "_" +
                                                std::get<1>(info.param).name;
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
    // -1 keeps every region, so no clamped pixel is put back and the limit below must hold over
    // the whole image.
    parameters.lightsToKeep = -1;
    // The concrete class rather than the interface, because the test reads the mask and the region
    // list after the extraction.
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
    // A zero byte marks a candidate. The count relies on the extraction leaving this mask as it
    // was before the regions were grown.
    for (const uint8_t byte : instance.candidateMask) {
        brightPixels += byte == 0 ? 1 : 0;
    }

    // Every candidate pixel belongs to exactly one region, and all regions became lights.
    int64_t regionPixels = 0;
    for (const ZOKVisHDRILight& light : result.lights) {
        regionPixels += light.pixelCount;
    }
    // A pixel missed by the segmentation lowers the sum, one collected twice raises it.
    EXPECT_EQ(regionPixels, brightPixels) << image;
    EXPECT_EQ(result.lights.size(), instance.regions.size()) << image;
    RecordProperty("brightPixels", std::to_string(brightPixels));
    RecordProperty("regions", std::to_string(instance.regions.size()));
}

INSTANTIATE_TEST_SUITE_P(BundledHdris, BundledHdriProperties,
                         testing::ValuesIn(zok_test::kBundledHdris));

}  // namespace

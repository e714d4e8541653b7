// The C API against the C++ interface on the bundled HDRIs: the same lights, map maximum and
// processed pixels to the last bit, under the reference settings and one that changes every
// option; and the C API's lights written as the tool's JSON against the reference files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <zok_hdri_lights.h>

#include "files/lights_json.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"
#include "workflow/extraction_run.h"
#include "workflow/extraction_settings.h"

namespace {

/// One setting, as a C host and as a C++ host write it.
struct Setting {
    // Goes into the case name, which forms the reference file's name and, with each '-' turned
    // into '_', the test's name. GoogleTest refuses two tests of one name in a suite, so names
    // must stay distinct after that change too.
    std::string name;
    // True where ReferenceDir() holds a JSON file for each image under this setting. The typed
    // settings have none and are compared with the C++ interface alone.
    bool hasReference;
    // Applied to a new handle before the extraction. It must describe the same settings as cxx, or
    // the comparison to the bit fails.
    std::function<void(zok_hdri_lights*)> capi;
    // Changes parameters that start from their defaults. The image path is not its business: the
    // test fills that in afterwards.
    std::function<void(ZOKVisHDRILightParameters&)> cxx;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Setting. Without it a failing case would print the object's bytes instead of its name.
void PrintTo(const Setting& setting, std::ostream* out) {
    *out << setting.name;
}

// Three rows of four, the last of each row being 0. The upper left holds cos 30 = 0.866 and sin 30
// = 0.5, a turn of 30 degrees about z. The C setter takes the array as it is, the C++ side takes
// it through Matrix.
const double kTurnedZ30[12] = {
    0.8660254037844387, -0.5, 0, 0, 0.5, 0.8660254037844387, 0, 0, 0, 0, 1, 0};

// Taking the array by reference keeps its length in the type, so an array of any other size does
// not compile. The numbers are passed on in the order the C setter gets them.
ZOKMathTransformation Matrix(const double (&m)[12]) {
    return ZOKMathTransformation(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10],
                                 m[11]);
}

/// Two settings by the typed setters, which together use every one.
const std::vector<Setting> kTypedSettings = {
    {"every-option", false,
     [](zok_hdri_lights* h) {
         zok_hdri_lights_set_threshold(h, 0.75f);
         zok_hdri_lights_set_lights_to_keep(h, 7);
         zok_hdri_lights_set_mode(h, 1);
         zok_hdri_lights_set_reduction(h, 2);
         zok_hdri_lights_set_blur(h, 0);
         zok_hdri_lights_set_dilation_passes(h, 3);
         zok_hdri_lights_set_solid_angle(h, 0);
         // Height first, then radius, matching domeHeight and domeRadius on the C++ side.
         zok_hdri_lights_set_dome(h, 0.25f, 3.0f);
         // The base orientation comes first and the two rotations are added after it, y before x.
         // Another order gives another orientation, since rotations about different axes do not
         // commute.
         zok_hdri_lights_set_orientation(h, kTurnedZ30);
         zok_hdri_lights_rotate(h, 'y', 12.5);
         zok_hdri_lights_rotate(h, 'x', -40.0);
     },
     [](ZOKVisHDRILightParameters& p) {
         p.threshold = 0.75f;
         p.lightsToKeep = 7;
         p.mode = 1;
         p.reductionFactor = 2;
         p.blurEnabled = 0;
         p.dilationPasses = 3;
         p.solidAngleWeighting = 0;
         p.domeHeight = 0.25f;
         p.domeRadius = 3.0f;
         // The C API takes rotations in degrees and Rotation takes radians, so 12.5 becomes about
         // 0.218.
         const double degrees = ZOKPI / 180.0;
         // The rightmost factor applies first: the base matrix, then y, then x, as in the C calls.
         // The brackets matter as well, because rounding can make a product grouped differently
         // differ in its last bits, and the results are compared to the bit.
         p.orientation = ZOKMathTransformation::Rotation(ZOKMathVector(1, 0, 0), -40.0 * degrees) *
                         (ZOKMathTransformation::Rotation(ZOKMathVector(0, 1, 0), 12.5 * degrees) *
                          Matrix(kTurnedZ30));
     }},
    {"no-dilation", false, [](zok_hdri_lights* h) { zok_hdri_lights_set_dilate(h, 0); },
     [](ZOKVisHDRILightParameters& p) { p.dilateEnabled = 0; }},
};

/// The reference settings by name, as the C API reads the tool's options, against the same
/// read independently into the C++ parameters; then the typed ones.
std::vector<Setting> Settings() {
    std::vector<Setting> settings;
    for (const zok_test::ReferenceSetting& reference : zok_test::ReferenceSettings()) {
        // Both lambdas capture the reference setting by value because they are called long after
        // this loop, when the loop variable is gone.
        settings.push_back({reference.name, true,
                            [reference](zok_hdri_lights* h) {
                                // The options go in one at a time in the order NamedValues gives
                                // them, and a refused one is reported with the handle's own
                                // message while the rest are still applied.
                                for (const auto& [name, value] :
                                     zok_test::NamedValues(reference.options)) {
                                    EXPECT_EQ(zok_hdri_lights_set(h, name.c_str(), value.c_str()),
                                              ZOK_HDRI_LIGHTS_OK)
                                        << zok_hdri_lights_last_error(h);
                                }
                            },
                            [reference](ZOKVisHDRILightParameters& p) {
                                zok_test::ApplyReferenceSetting(reference, p);
                            }});
    }
    settings.insert(settings.end(), kTypedSettings.begin(), kTypedSettings.end());
    return settings;
}

struct HandleDeleter {
    // unique_ptr calls this only for a handle that is not null, and also when an ASSERT leaves the
    // test early.
    void operator()(zok_hdri_lights* h) const { zok_hdri_lights_destroy(h); }
};
using Handle = std::unique_ptr<zok_hdri_lights, HandleDeleter>;

/// The C API's result, gathered into the C++ record (without the processed image).
ZOKVisHDRILightResult ResultOf(const zok_hdri_lights* h) {
    ZOKVisHDRILightResult result;
    // EXPECT and not ASSERT, here and below: ASSERT returns without a value and so does not
    // compile in a function that returns a result.
    EXPECT_EQ(zok_hdri_lights_map_maximum(h, &result.mapMaximum), ZOK_HDRI_LIGHTS_OK);
    for (int i = 0; i < zok_hdri_lights_count(h); ++i) {
        zok_hdri_light c;
        ZOKVisHDRILight light;
        EXPECT_EQ(zok_hdri_lights_get(h, i, &c), ZOK_HDRI_LIGHTS_OK);
        // The C record of a light carries no angles, so they come from a second call with the same
        // index, vertical first.
        EXPECT_EQ(zok_hdri_lights_get_angles(h, i, &light.verticalAngle, &light.horizontalAngle),
                  ZOK_HDRI_LIGHTS_OK);
        light.direction.x = c.direction[0];
        light.direction.y = c.direction[1];
        light.direction.z = c.direction[2];
        light.colour = ZOKVisColorf(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
        light.intensity = c.intensity;
        light.pixelCount = c.pixel_count;
        result.lights.push_back(light);
    }
    return result;
}

/// The fields of a light as bits, so that -0 and NaN payloads count.
std::vector<uint64_t> BitsOf(const ZOKVisHDRILight& l) {
    using zok_test::Bits;
    // The pixel count is widened so that all the fields fit in one vector. In a failure message
    // the position tells the field: 0 and 1 are the angles, 2 to 4 the direction, 5 the pixel
    // count, 6 the intensity and 7 to 10 the colour.
    return {Bits(l.verticalAngle), Bits(l.horizontalAngle), Bits(l.direction.x),
            Bits(l.direction.y),   Bits(l.direction.z),     static_cast<uint64_t>(l.pixelCount),
            Bits(l.intensity),     Bits(l.colour.red),      Bits(l.colour.green),
            Bits(l.colour.blue),   Bits(l.colour.alpha)};
}

/// The C API's result holds the expected map maximum, lights and processed pixels, to the bit.
void ExpectSameResult(const zok_hdri_lights* handle, const ZOKVisHDRILightResult& actual,
                      float mapMaximum, const std::vector<ZOKVisHDRILight>& lights,
                      const ZOKPixelImage* processed, const std::string& caseName) {
    EXPECT_EQ(zok_test::Bits(actual.mapMaximum), zok_test::Bits(mapMaximum)) << caseName;
    // Stops here on different counts, since the loop below indexes both vectors by the expected
    // size. The ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(actual.lights.size(), lights.size()) << caseName;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        // Light i is compared with light i, so the order of the lights is part of what must match.
        EXPECT_EQ(BitsOf(actual.lights[i]), BitsOf(lights[i])) << caseName << ", light " << i;
    }
    const std::vector<float> expectedPixels = zok_test::PixelsOf(processed);
    std::vector<float> pixels(expectedPixels.size());
    // The buffer is sized by the C++ image and its rows are packed, which a stride of 0 stands
    // for. The ASSERT keeps the comparison below from running on a buffer that was never filled.
    ASSERT_EQ(
        zok_hdri_lights_copy_processed(handle, pixels.data(), pixels.size() * sizeof(float), 0),
        ZOK_HDRI_LIGHTS_OK);
    EXPECT_EQ(std::memcmp(pixels.data(), expectedPixels.data(), pixels.size() * sizeof(float)), 0)
        << caseName << ": processed pixels differ";
}

class CApiMatchesInterface : public testing::TestWithParam<std::tuple<const char*, Setting>> {};

TEST_P(CApiMatchesInterface, LightsMapMaximumAndPixelsToTheBit) {
    const std::string image = std::get<0>(GetParam());
    const Setting setting = std::get<1>(GetParam());
    const std::string caseName = image + "-" + setting.name;
    const std::string path = zok_test::HdriDir() + "/" + image + ".exr";

    // C++
    ZOKVisHDRILightParameters parameters;
    setting.cxx(parameters);
    // path outlives the extraction below, so the pointer from c_str() stays valid while it is
    // needed.
    parameters.imagePath = path.c_str();
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
        ZOKIVisHDRILightProcessing::CreateInstance());
    ZOKVisHDRILightResult expected;
    // ExtractLights returns 0 on success.
    ASSERT_EQ(instance->ExtractLights(parameters, expected), 0) << caseName;
    // Taken over at once, before any later ASSERT can return from the test.
    zok_test::ImageRef expectedProcessed(expected.processedImage);

    // C
    Handle handle(zok_hdri_lights_create());
    ASSERT_TRUE(handle);
    setting.capi(handle.get());
    ASSERT_EQ(zok_hdri_lights_extract_file(handle.get(), path.c_str()), ZOK_HDRI_LIGHTS_OK)
        << zok_hdri_lights_last_error(handle.get());
    // A successful extraction on a new handle must also leave the error message empty.
    ASSERT_EQ(std::string(zok_hdri_lights_last_error(handle.get())), "") << caseName;
    const ZOKVisHDRILightResult actual = ResultOf(handle.get());

    ExpectSameResult(handle.get(), actual, expected.mapMaximum, expected.lights,
                     expectedProcessed.get(), caseName);

    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    ASSERT_EQ(zok_hdri_lights_image_size(handle.get(), &width, &height, &channels),
              ZOK_HDRI_LIGHTS_OK);
    if (setting.hasReference) {
        const std::string reference =
            zok_test::ReadFileText(zok_test::ReferenceDir() + "/" + caseName + ".json");
        // Compares the whole text, so a change in the number format or the layout of the JSON
        // fails here just as a changed light does. The size comes from the C API as well, not from
        // the C++ run.
        EXPECT_EQ(FormatLightsJson(image + ".exr", width, height, actual), reference) << caseName;
    }
}

INSTANTIATE_TEST_SUITE_P(BundledHdris, CApiMatchesInterface,
                         testing::Combine(testing::ValuesIn(zok_test::kBundledHdris),
                                          testing::ValuesIn(Settings())),
                         [](const testing::TestParamInfo<CApiMatchesInterface::ParamType>& info) {
                             std::string name = std::string(std::get<0>(info.param)) + "_" +
                                                std::get<1>(info.param).name;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names: image city with every-option becomes city_every_option.
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

/// The run around the component as the tool makes it (a share cut, a relative threshold,
/// rotations) with settings by name, against the same through the C API.
class CApiMatchesToolRun : public testing::TestWithParam<const char*> {};

TEST_P(CApiMatchesToolRun, SettingsByNameGiveTheToolsLights) {
    const std::string image = GetParam();
    const std::string path = zok_test::HdriDir() + "/" + image + ".exr";
    // Order counts: rotate appears twice and the second adds to the first, z by 15 and then x by
    // -7.5. With lights at all, no fixed number limits the lights, which leaves the reducing to
    // the other cuts.
    const std::pair<const char*, const char*> texts[] = {
        {"min-share", "0.01"}, {"threshold-relative", "0.05"},
        {"lights", "all"},     {"min-pixels", "3"},
        {"rotate", "z:15"},    {"rotate", "x:-7.5"}};

    zok_workflow::ExtractionSettings settings;
    Handle handle(zok_hdri_lights_create());
    // One loop feeds both sides, so they cannot drift apart in values or order.
    for (const auto& [name, text] : texts) {
        settings.Set(name, text);
        ASSERT_EQ(zok_hdri_lights_set(handle.get(), name, text), ZOK_HDRI_LIGHTS_OK) << name;
    }
    // The tool's side is given an image already read, while the C API reads the same file by its
    // path.
    zok_test::ImageRef source(
        ZOKPixelImage::CreateFromFile(ZOKString(path.c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(source);
    zok_workflow::Instance instance = zok_workflow::CreateInstance();
    zok_workflow::RunOptions options;
    options.name = image;
    const zok_workflow::ExtractionOutcome expected =
        zok_workflow::RunExtraction(*instance, *source.get(), settings, options);

    ASSERT_EQ(zok_hdri_lights_extract_file(handle.get(), path.c_str()), ZOK_HDRI_LIGHTS_OK)
        << zok_hdri_lights_last_error(handle.get());
    const ZOKVisHDRILightResult actual = ResultOf(handle.get());
    if (expected.facts.lightsBeforeCuts > 1) {  // the cuts at work, not only the component
        EXPECT_LT(expected.lights.size(), expected.facts.lightsBeforeCuts) << "nothing was cut";
    }
    ExpectSameResult(handle.get(), actual, expected.mapMaximum, expected.lights,
                     expected.processed.get(), image);
}

INSTANTIATE_TEST_SUITE_P(BundledHdris, CApiMatchesToolRun,
                         testing::ValuesIn(zok_test::kBundledHdris));

/// The same light as bits, for comparing whole results.
std::vector<std::vector<uint64_t>> LightBitsOf(const zok_hdri_lights* handle) {
    // Nested vectors compare with one ==, which covers the number of lights, their order and every
    // field.
    std::vector<std::vector<uint64_t>> bits;
    for (const ZOKVisHDRILight& light : ResultOf(handle).lights) {
        bits.push_back(BitsOf(light));
    }
    return bits;
}

TEST(CApiThreads, DistinctHandlesOnThreadsGiveTheLightsOfOneThread) {
    const std::string path = zok_test::HdriDir() + "/city.exr";
    // The lights to compare with are made before any thread starts.
    Handle alone(zok_hdri_lights_create());
    ASSERT_EQ(zok_hdri_lights_extract_file(alone.get(), path.c_str()), ZOK_HDRI_LIGHTS_OK);
    const auto expected = LightBitsOf(alone.get());

    constexpr int kThreads = 4;
    // Sized up front, so each thread writes only its own element and no vector moves while the
    // threads run. That is why no lock is needed.
    std::vector<std::vector<std::vector<uint64_t>>> results(kThreads);
    // Starts at a value other than success, so a thread that stores nothing fails the check below.
    std::vector<int> codes(kThreads, -100);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. Everything
        // else is shared by reference.
        threads.emplace_back([&, t] {
            Handle handle(zok_hdri_lights_create());
            // Three rounds on one handle, so a result must also replace the one before it. The
            // last round's lights are the ones compared.
            for (int round = 0; round < 3; ++round) {
                codes[t] = zok_hdri_lights_extract_file(handle.get(), path.c_str());
                results[t] = LightBitsOf(handle.get());
            }
        });
    }
    // Joining comes before any result is read, and before the vectors the threads refer to go out
    // of scope.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(codes[t], ZOK_HDRI_LIGHTS_OK) << "thread " << t;
        EXPECT_EQ(results[t], expected) << "thread " << t;
    }
}

}  // namespace

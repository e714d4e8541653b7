// The service boundary: defaults, reset, parameter copy, references, the driver's outcomes,
// the pixel query and the two messages.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;
using zok_test::MakeImage;
using zok_test::PixelAt;
using zok_test::PixelsOf;
using zok_test::Rgb;
using zok_test::StandInImage;
using zok_test::TempDir;

// Held as a bit pattern because ExpectDefaults compares through Bits, so a default that is off by
// a single unit in the last place fails too.
constexpr uint32_t kThresholdBits = 0x3FB33333u;  // 1.4 in single precision

/// A small sky: a dim gradient with three bright spots of different size and colour, so that
/// an extraction finds regions, ranks them and restores the one beyond the default two.
ImageRef SceneImage(int32_t channels = 3) {
    // The half-open ranges give spots of 4 by 3, 2 by 2 and 1 by 1 pixels. The extraction tests
    // rely on these spots for a list of lights that is not empty, so keep them well above the
    // background.
    return MakeImage(64, 32, channels, [](int32_t x, int32_t y) -> Rgb {
        if (x >= 10 && x < 14 && y >= 6 && y < 9) {
            return {30.0f, 24.0f, 18.0f};
        }
        if (x >= 40 && x < 42 && y >= 20 && y < 22) {
            return {4.0f, 5.0f, 9.0f};
        }
        if (x == 55 && y == 12) {
            return {3.0f, 2.5f, 2.0f};
        }
        // Red runs from 0.05 to 0.11 and blue from 0.10 to 0.18 while green stays at 0.2, so the
        // whole background lies far below the default threshold of 1.4 and neighbouring pixels
        // still differ.
        return {0.05f + 0.01f * static_cast<float>(x % 7), 0.2f, 0.1f + 0.02f * (y % 5)};
    });
}

/// A result record holding what a host might have left in it.
ZOKVisHDRILightResult SentinelResult(ZOKPixelImage* leftOver) {
    // The record only borrows leftOver: no reference is taken here, and tests later expect the
    // image's count to be still 1. The numbers are ones an extraction would not produce by chance,
    // and ExpectUntouched repeats them, so both functions must change together.
    ZOKVisHDRILightResult result;
    result.mapMaximum = -123.25f;
    result.processedImage = leftOver;
    ZOKVisHDRILight light;
    light.pixelCount = 99;
    light.intensity = 7.5f;
    result.lights.push_back(light);
    return result;
}

// Counterpart of SentinelResult: passes only if every value planted there is still in place. The
// size is asserted before lights[0] is read; a failed assertion leaves this helper only, and the
// calling test goes on.
void ExpectUntouched(const ZOKVisHDRILightResult& result, ZOKPixelImage* leftOver) {
    EXPECT_EQ(Bits(result.mapMaximum), Bits(-123.25f));
    EXPECT_EQ(result.processedImage, leftOver);
    ASSERT_EQ(result.lights.size(), 1u);
    EXPECT_EQ(result.lights[0].pixelCount, 99);
    EXPECT_EQ(Bits(result.lights[0].intensity), Bits(7.5f));
}

// Covers just the members that both construction and ResetToDefaults bring to a fixed value. The
// map size, row weights, dome values and orientation are left out on purpose, because a reset
// keeps them; adding them here would break the reset test.
void ExpectDefaults(const ZOKVisHDRILightProcessingImpl& impl) {
    EXPECT_EQ(impl.blurEnabled, 1);
    EXPECT_EQ(impl.dilateEnabled, 1);
    EXPECT_EQ(impl.solidAngleWeighting, 1);
    EXPECT_EQ(impl.reductionFactor, 4);
    EXPECT_EQ(impl.dilationPasses, 1);
    EXPECT_EQ(impl.lightsToKeep, 2);
    EXPECT_EQ(impl.mode, 0);
    EXPECT_EQ(Bits(impl.threshold), kThresholdBits);
    EXPECT_EQ(impl.sourceName.GetLengthInChar(), 0);
    EXPECT_EQ(impl.sourceImage, nullptr);
    EXPECT_EQ(impl.processedImage, nullptr);
    EXPECT_EQ(impl.reducedImage, nullptr);
    EXPECT_TRUE(impl.rawMap.empty());
    EXPECT_TRUE(impl.filteredMap.empty());
    EXPECT_TRUE(impl.candidateMask.empty());
    EXPECT_TRUE(impl.regions.empty());
}

/// Compares two float arrays bit for bit and names the first float that differs.
void ExpectSameFloats(const std::vector<float>& expected, const std::vector<float>& actual,
                      const char* what) {
    // Equal sizes are the precondition of the loop, which indexes both arrays with one counter.
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Comparing bits rather than values lets a NaN match the same NaN and tells 0.0 from -0.0,
        // which == would do the other way round.
        if (Bits(expected[i]) != Bits(actual[i])) {
            ADD_FAILURE() << what << ": float " << i << " is " << actual[i] << ", expected "
                          << expected[i];
            // Stops at the first difference, since a three-channel scene alone holds 64 * 32 * 3 =
            // 6144 floats and each could add a failure of its own.
            return;
        }
    }
}

// Goes field by field so that a failure names the field. The floats are compared by their bits, so
// no tolerance hides a change in the order of the arithmetic.
void ExpectSameLight(const ZOKVisHDRILight& a, const ZOKVisHDRILight& b) {
    EXPECT_EQ(Bits(a.verticalAngle), Bits(b.verticalAngle));
    EXPECT_EQ(Bits(a.horizontalAngle), Bits(b.horizontalAngle));
    EXPECT_EQ(Bits(a.direction.x), Bits(b.direction.x));
    EXPECT_EQ(Bits(a.direction.y), Bits(b.direction.y));
    EXPECT_EQ(Bits(a.direction.z), Bits(b.direction.z));
    EXPECT_EQ(a.pixelCount, b.pixelCount);
    EXPECT_EQ(Bits(a.intensity), Bits(b.intensity));
    EXPECT_EQ(Bits(a.colour.red), Bits(b.colour.red));
    EXPECT_EQ(Bits(a.colour.green), Bits(b.colour.green));
    EXPECT_EQ(Bits(a.colour.blue), Bits(b.colour.blue));
    EXPECT_EQ(Bits(a.colour.alpha), Bits(b.colour.alpha));
}

/// Maximum, lights and processed pixels equal to the last bit.
void ExpectSameResult(const ZOKVisHDRILightResult& expected, const ZOKVisHDRILightResult& actual) {
    EXPECT_EQ(Bits(expected.mapMaximum), Bits(actual.mapMaximum));
    // The counts must agree before the loop, which uses the expected count to index both lists.
    ASSERT_EQ(expected.lights.size(), actual.lights.size());
    for (std::size_t i = 0; i < expected.lights.size(); ++i) {
        SCOPED_TRACE("light " + std::to_string(i));
        ExpectSameLight(expected.lights[i], actual.lights[i]);
    }
    // The pixels are read through the raw pointers in the two records, so the caller must still
    // hold a reference to each image, as HeldResult or a separate ImageRef does.
    ASSERT_NE(expected.processedImage, nullptr);
    ASSERT_NE(actual.processedImage, nullptr);
    ExpectSameFloats(PixelsOf(expected.processedImage), PixelsOf(actual.processedImage),
                     "processed image");
}

/// An extraction's result together with the host's reference to its processed image.
struct HeldResult {
    int32_t code = 0;
    ZOKVisHDRILightResult result;
    // Owns the reference that the extraction hands to the host. The pointer in result names the
    // same image without owning it, so it stays usable only while this member or the instance
    // keeps the image alive.
    ImageRef processed;
};

HeldResult Extract(ZOKVisHDRILightProcessingImpl& impl,
                   const ZOKVisHDRILightParameters& parameters) {
    HeldResult held;
    held.code = impl.ExtractLights(parameters, held.result);
    // Takes over the host's reference without adding one: after a successful extraction the count
    // is 2, one for the instance and one here. Without this step each extraction in the tests
    // would leak its processed image.
    held.processed = ImageRef(held.result.processedImage);
    return held;
}

/// Parameters away from every default, for an image in memory.
ZOKVisHDRILightParameters UnusualParameters(ZOKPixelImage* image) {
    ZOKVisHDRILightParameters parameters;
    // Borrowed, so the caller's ImageRef has to outlive each extraction started with this record.
    parameters.image = image;
    parameters.dilateEnabled = 0;
    parameters.blurEnabled = 1;
    parameters.solidAngleWeighting = 0;
    parameters.reductionFactor = 2;
    parameters.dilationPasses = 3;
    parameters.mode = 1;
    parameters.threshold = 0.8f;
    parameters.lightsToKeep = -1;
    parameters.domeHeight = 0.3f;
    parameters.domeRadius = 2.0f;
    // A turn about the z axis gives matrix entries that differ from the identity, so a comparison
    // of the entries shows whether the orientation really arrived.
    parameters.orientation = ZOKMathTransformation::Rotation(ZOKMathVector(0, 0, 1), 0.5);
    return parameters;
}

// --- Defaults, reset, parameter copy ---------------------------------------------------------

TEST(Instance, DefaultsAfterConstruction) {
    ZOKVisHDRILightProcessingImpl impl;
    ExpectDefaults(impl);
    // Checked here and not in ExpectDefaults, because these three are empty only on a new
    // instance; a reset leaves them as the last extraction set them.
    EXPECT_EQ(impl.mapWidth, 0);
    EXPECT_EQ(impl.mapHeight, 0);
    EXPECT_TRUE(impl.rowWeights.empty());

    // The factory hands over ownership, so the unique_ptr deletes the instance through the
    // interface type.
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
        ZOKIVisHDRILightProcessing::CreateInstance());
    ASSERT_NE(instance, nullptr);
    // The interface does not show the settings, so the cast reaches the implementation's members;
    // it also proves which class the factory builds.
    const auto* created = dynamic_cast<const ZOKVisHDRILightProcessingImpl*>(instance.get());
    ASSERT_NE(created, nullptr);
    ExpectDefaults(*created);
}

TEST(Instance, ResetRestoresDefaultsAndKeepsTheRest) {
    ImageRef source = SceneImage();
    ZOKVisHDRILightProcessingImpl impl;
    // Kept in a named constant because the orientation is compared with this record again after
    // the reset.
    const ZOKVisHDRILightParameters parameters = UnusualParameters(source.get());
    HeldResult held = Extract(impl, parameters);
    ASSERT_EQ(held.code, 0);
    ASSERT_NE(impl.sourceImage, nullptr);
    ASSERT_NE(impl.reducedImage, nullptr);
    // Each count is 2 here, one for the test and one for the instance. That makes the drop to 1
    // after the reset meaningful.
    EXPECT_EQ(source->GetReferenceCount(), 2);
    EXPECT_EQ(held.processed->GetReferenceCount(), 2);

    // Copies taken before the reset, since the instance's own members are what the reset might
    // change.
    const std::vector<float> rowWeights = impl.rowWeights;
    const int32_t mapWidth = impl.mapWidth;
    const int32_t mapHeight = impl.mapHeight;
    const std::vector<float> processedPixels = PixelsOf(held.processed.get());
    const std::size_t lightCount = held.result.lights.size();

    impl.ResetToDefaults();
    ExpectDefaults(impl);
    // Exactly one reference fewer: the reset gives up the instance's share, and the test's share
    // keeps both images alive so that the pixels can still be compared.
    EXPECT_EQ(source->GetReferenceCount(), 1);
    EXPECT_EQ(held.processed->GetReferenceCount(), 1);
    ExpectSameFloats(processedPixels, PixelsOf(held.processed.get()), "processed image");

    // Left for the next extraction to overwrite.
    EXPECT_EQ(impl.rowWeights, rowWeights);
    EXPECT_EQ(impl.mapWidth, mapWidth);
    EXPECT_EQ(impl.mapHeight, mapHeight);
    // The dome values and the orientation still hold what UnusualParameters supplied, because the
    // reset does not touch them.
    EXPECT_EQ(Bits(impl.domeHeight), Bits(0.3f));
    EXPECT_EQ(Bits(impl.domeRadius), Bits(2.0f));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(Bits(impl.orientation.m[r][c]), Bits(parameters.orientation.m[r][c]))
                << "orientation entry " << r << "," << c;
        }
    }
    // The reset belongs to the instance alone.
    EXPECT_EQ(held.result.processedImage, held.processed.get());
    EXPECT_EQ(held.result.lights.size(), lightCount);

    // The second reset starts with null images and empty vectors, so it covers the path on which
    // there is nothing to release.
    impl.ResetToDefaults();
    ExpectDefaults(impl);
}

TEST(CopyParameters, FlagsGoToTheMembersOfTheirName) {
    struct Case {
        uint8_t dilate, blur, weighting;
    };
    // The rows are picked so that any swap of two flags shows: the first tells dilate from the
    // other two, the third tells blur from weighting. The last row, with 7 and 200, shows that the
    // bytes are copied as they are and not reduced to 0 or 1.
    const Case cases[] = {{0, 1, 1}, {1, 0, 0}, {0, 0, 1}, {1, 1, 0}, {7, 0, 200}};
    for (const Case& c : cases) {
        // The braces turn the uint8_t into an int, which would otherwise be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << "record flags dilate " << int{c.dilate} << ", blur "
                                        << int{c.blur} << ", weighting " << int{c.weighting});
        ZOKVisHDRILightParameters parameters;
        parameters.dilateEnabled = c.dilate;
        parameters.blurEnabled = c.blur;
        parameters.solidAngleWeighting = c.weighting;

        ZOKVisHDRILightProcessingImpl impl;
        impl.CopyParameters(parameters);
        EXPECT_EQ(impl.dilateEnabled, c.dilate);
        EXPECT_EQ(impl.blurEnabled, c.blur);
        EXPECT_EQ(impl.solidAngleWeighting, c.weighting);

        // The driver copies them too, before it finds that nothing can be loaded.
        ZOKVisHDRILightProcessingImpl driven;
        // With no image set and a path that cannot be opened, the driver fails at the intake. The
        // flags checked below can therefore only have come from the copy made before it.
        parameters.imagePath = "/nonexistent/zok/flags.exr";
        ZOKVisHDRILightResult result;
        EXPECT_EQ(driven.ExtractLights(parameters, result), E_FAIL);
        EXPECT_EQ(driven.dilateEnabled, c.dilate);
        EXPECT_EQ(driven.blurEnabled, c.blur);
        EXPECT_EQ(driven.solidAngleWeighting, c.weighting);
    }
}

TEST(CopyParameters, CopiesOutOfRangeValuesUnchecked) {
    ImageRef image = SceneImage();
    ZOKVisHDRILightParameters parameters;
    parameters.image = image.get();
    parameters.imagePath = "/some/path.exr";
    parameters.outputPath = "/some/output.hdr";
    parameters.reductionFactor = -3;
    parameters.dilationPasses = -7;
    parameters.lightsToKeep = -1;
    parameters.mode = 42;
    parameters.threshold = -2.5f;
    // NaN is unequal to itself, so the check below has to compare bits.
    parameters.domeHeight = std::numeric_limits<float>::quiet_NaN();
    parameters.domeRadius = -1.0f;
    // Twelve different entries reveal any pair that changes places, and the final -0.0 reveals a
    // copy that loses the sign of zero.
    parameters.orientation = ZOKMathTransformation(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -0.0);

    ZOKVisHDRILightProcessingImpl impl;
    // A marker value: CopyParameters must not reset or recompute the map size, so 77 has to
    // survive the call.
    impl.mapWidth = 77;
    impl.CopyParameters(parameters);
    EXPECT_EQ(impl.reductionFactor, -3);
    EXPECT_EQ(impl.dilationPasses, -7);
    EXPECT_EQ(impl.lightsToKeep, -1);
    EXPECT_EQ(impl.mode, 42);
    EXPECT_EQ(Bits(impl.threshold), Bits(-2.5f));
    EXPECT_EQ(Bits(impl.domeHeight), Bits(parameters.domeHeight));
    EXPECT_EQ(Bits(impl.domeRadius), Bits(-1.0f));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(Bits(impl.orientation.m[r][c]), Bits(parameters.orientation.m[r][c]))
                << "orientation entry " << r << "," << c;
        }
    }
    // Image, paths and nothing else are left alone.
    EXPECT_EQ(impl.sourceImage, nullptr);
    EXPECT_EQ(impl.sourceName.GetLengthInChar(), 0);
    // Copying the parameters takes no reference. The instance gets its share of the image only
    // when an extraction attaches it.
    EXPECT_EQ(image->GetReferenceCount(), 1);
    EXPECT_EQ(impl.mapWidth, 77);
}

// --- References ------------------------------------------------------------------------------

TEST(ExtractLights, ReferenceCountsThroughTwoExtractionsAndDestruction) {
    // A baseline, so that the checks below count only what this test creates, whatever is alive
    // already.
    const int32_t liveBefore = StandInImage::LiveCount();
    {
        ImageRef model = SceneImage();
        // The source has to be a StandInImage for LiveCount to see it. The copies the extraction
        // makes from it are counted as well, while the model is not, which is why the first total
        // below is 3.
        ImageRef source(StandInImage::CopyOf(*model.get(), StandInImage::Refuse::kNothing));
        ASSERT_TRUE(source);
        ZOKVisHDRILightParameters parameters;
        parameters.image = source.get();

        // Held as a plain pointer so that the test decides when the instance is destroyed and can
        // check the counts on both sides of the delete.
        ZOKIVisHDRILightProcessing* instance = ZOKIVisHDRILightProcessing::CreateInstance();
        ASSERT_NE(instance, nullptr);
        auto* impl = dynamic_cast<ZOKVisHDRILightProcessingImpl*>(instance);
        ASSERT_NE(impl, nullptr);

        ZOKVisHDRILightResult first;
        ASSERT_EQ(instance->ExtractLights(parameters, first), 0);
        ImageRef firstProcessed(first.processedImage);
        ASSERT_TRUE(firstProcessed);
        EXPECT_EQ(impl->sourceImage, source.get());
        EXPECT_EQ(impl->processedImage, firstProcessed.get());
        EXPECT_EQ(source->GetReferenceCount(), 2);
        EXPECT_EQ(firstProcessed->GetReferenceCount(), 2);
        ASSERT_NE(impl->reducedImage, nullptr);
        // The reduced image is internal: only the instance refers to it, so it goes away when the
        // next extraction replaces it.
        EXPECT_EQ(impl->reducedImage->GetReferenceCount(), 1);
        EXPECT_EQ(StandInImage::LiveCount() - liveBefore, 3) << "source, reduced, processed";
        const std::vector<float> firstPixels = PixelsOf(firstProcessed.get());

        ZOKVisHDRILightResult second;
        ASSERT_EQ(instance->ExtractLights(parameters, second), 0);
        ImageRef secondProcessed(second.processedImage);
        ASSERT_TRUE(secondProcessed);
        EXPECT_NE(secondProcessed.get(), firstProcessed.get());
        // The second extraction gives up the instance's share of the first processed image, and
        // only the host's is left. The source stays at 2 because the old share is released when
        // the new one is taken.
        EXPECT_EQ(firstProcessed->GetReferenceCount(), 1);
        EXPECT_EQ(secondProcessed->GetReferenceCount(), 2);
        EXPECT_EQ(source->GetReferenceCount(), 2);
        // The first extraction left 3 images. The second adds a reduced and a processed one and
        // frees the old reduced one, so 3 + 2 - 1 = 4.
        EXPECT_EQ(StandInImage::LiveCount() - liveBefore, 4)
            << "source, second reduced, both processed";

        // Frees the second reduced image, which nobody else holds, taking the total from 4 to 3,
        // and lowers the counts of the source and the second processed image by one.
        delete instance;
        EXPECT_EQ(source->GetReferenceCount(), 1);
        EXPECT_EQ(firstProcessed->GetReferenceCount(), 1);
        EXPECT_EQ(secondProcessed->GetReferenceCount(), 1);
        EXPECT_EQ(StandInImage::LiveCount() - liveBefore, 3) << "source, both processed";
        ExpectSameFloats(firstPixels, PixelsOf(firstProcessed.get()), "first processed image");
        ExpectSameFloats(firstPixels, PixelsOf(secondProcessed.get()), "second processed image");
    }
    // Checked outside the block, after the ImageRefs have released their shares, so a reference
    // too many anywhere above shows up here.
    EXPECT_EQ(StandInImage::LiveCount(), liveBefore);
}

TEST(Instance, DestroyedFreshReleasesNothing) {
    const int32_t liveBefore = StandInImage::LiveCount();
    // An instance that never extracted has null image pointers, so its destructor must cope with
    // nothing to release.
    delete ZOKIVisHDRILightProcessing::CreateInstance();
    EXPECT_EQ(StandInImage::LiveCount(), liveBefore);
}

// --- Pixel query -----------------------------------------------------------------------------

const ZOKVisColorf kUnwritten(7.0f, 8.0f, 9.0f, 10.0f);

// Alpha is compared too, since the query promises an alpha of one and a skipped write would leave
// the 10 from kUnwritten. The text in which tells the source from the processed colour when a
// check fails.
void ExpectColourBits(const ZOKVisColorf& actual, const ZOKVisColorf& expected, const char* which) {
    EXPECT_EQ(Bits(actual.red), Bits(expected.red)) << which << " red";
    EXPECT_EQ(Bits(actual.green), Bits(expected.green)) << which << " green";
    EXPECT_EQ(Bits(actual.blue), Bits(expected.blue)) << which << " blue";
    EXPECT_EQ(Bits(actual.alpha), Bits(expected.alpha)) << which << " alpha";
}

TEST(GetPixelColors, FreshInstanceWritesNothing) {
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
        ZOKIVisHDRILightProcessing::CreateInstance());
    // One position that would be valid in an image and one beyond each end: without an image,
    // clamping must not turn any of them into a read.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{-5, -5}, std::pair{100, 100}}) {
        ZOKVisColorf source = kUnwritten, processed = kUnwritten;
        instance->GetPixelColors(x, y, source, processed);
        ExpectColourBits(source, kUnwritten, "source");
        ExpectColourBits(processed, kUnwritten, "processed");
    }
}

TEST(GetPixelColors, ClampsIntoTheImageWithAlphaOne) {
    constexpr int32_t kWidth = 5, kHeight = 3;
    for (const int32_t channels : {3, 4}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        ImageRef image = MakeImage(kWidth, kHeight, channels, [](int32_t x, int32_t y) -> Rgb {
            // Every pixel gets its own red value, for example 23 at (3, 2), so a query that clamps
            // to the wrong column or row returns a visibly different colour.
            return {static_cast<float>(x + 10 * y), 100.0f + x, -0.5f - y};
        });
        if (channels == 4) {
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    // An alpha of 0.25 in the image shows that the 1 returned by the query is set
                    // there and not read from the fourth channel.
                    PixelAt(image.get(), x, y)[3] = 0.25f;
                }
            }
        }
        ZOKVisHDRILightProcessingImpl impl;
        ZOKVisHDRILightParameters parameters;
        parameters.image = image.get();
        parameters.mode = 2;
        HeldResult held = Extract(impl, parameters);
        ASSERT_EQ(held.code, 0);
        // Make the processed image tell itself apart from the source.
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // This writes into the very image the instance holds, so the query sees the
                // change. A red of 23 turns into -24, which keeps a mix-up of the two outputs from
                // passing.
                float* p = PixelAt(held.processed.get(), x, y);
                p[0] = -p[0] - 1.0f;
                p[1] = p[1] * 2.0f;
                p[2] = p[2] + 1000.0f;
            }
        }

        struct Case {
            int32_t x, y, cx, cy;
        };
        // The last two columns are the pixel expected after clamping. With a width of 5 and a
        // height of 3, (15, 13) must land on (4, 2) and (-1, 3) on (0, 2). The INT32 limits catch
        // a clamp that does arithmetic on the position before comparing it.
        const Case cases[] = {
            {2, 1, 2, 1},
            {-5, -5, 0, 0},
            {kWidth + 10, kHeight + 10, kWidth - 1, kHeight - 1},
            {-1, kHeight, 0, kHeight - 1},
            {kWidth, -1, kWidth - 1, 0},
            {kWidth - 1, kHeight - 1, kWidth - 1, kHeight - 1},
            {INT32_MIN, INT32_MAX, 0, kHeight - 1},
            {INT32_MAX, INT32_MIN, kWidth - 1, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "position (" << c.x << ", " << c.y << ")");
            ZOKVisColorf source = kUnwritten, processed = kUnwritten;
            impl.GetPixelColors(c.x, c.y, source, processed);
            const float* s = PixelAt(image.get(), c.cx, c.cy);
            const float* p = PixelAt(held.processed.get(), c.cx, c.cy);
            ExpectColourBits(source, ZOKVisColorf(s[0], s[1], s[2], 1.0f), "source");
            ExpectColourBits(processed, ZOKVisColorf(p[0], p[1], p[2], 1.0f), "processed");
        }
    }
}

TEST(GetPixelColors, WithoutProcessedImageWritesTheSourceOnly) {
    ImageRef model = SceneImage();
    ImageRef source(StandInImage::CopyOf(*model.get(), StandInImage::Refuse::kFullSize));
    ZOKVisHDRILightProcessingImpl impl;
    ZOKVisHDRILightParameters parameters;
    parameters.image = source.get();
    ZOKVisHDRILightResult result;
    ASSERT_EQ(impl.ExtractLights(parameters, result), E_FAIL);
    ASSERT_EQ(impl.processedImage, nullptr);

    ZOKVisColorf sourceColour = kUnwritten, processedColour = kUnwritten;
    // Position (11, 7) lies inside the largest spot, so the source colour is 30, 24, 18 and cannot
    // be mistaken for the 7, 8, 9 of kUnwritten.
    impl.GetPixelColors(11, 7, sourceColour, processedColour);
    const float* s = PixelAt(source.get(), 11, 7);
    ExpectColourBits(sourceColour, ZOKVisColorf(s[0], s[1], s[2], 1.0f), "source");
    ExpectColourBits(processedColour, kUnwritten, "processed");
}

TEST(GetPixelColors, ImageWithoutPixelsWritesNeither) {
    const std::pair<int32_t, int32_t> sizes[] = {{0, 4}, {4, 0}, {0, 0}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        ImageRef image(ZOKPixelImage::Create(width, height, ZOKPixelImage::kFormatRGBFloat));
        ASSERT_TRUE(image);
        ZOKVisHDRILightProcessingImpl impl;
        ZOKVisHDRILightParameters parameters;
        parameters.image = image.get();
        HeldResult held = Extract(impl, parameters);
        // An image without pixels counts as a successful extraction, not as a failed one.
        EXPECT_EQ(held.code, 0);
        // The source is attached, so only a check of its size can stop the query. Clamping to a
        // width of 0 would give the column -1.
        ASSERT_NE(impl.sourceImage, nullptr);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{-1, -1}, std::pair{3, 3}}) {
            ZOKVisColorf source = kUnwritten, processed = kUnwritten;
            impl.GetPixelColors(x, y, source, processed);
            ExpectColourBits(source, kUnwritten, "source");
            ExpectColourBits(processed, kUnwritten, "processed");
        }
    }
}

// --- The driver's outcomes -------------------------------------------------------------------

TEST(ExtractLights, FailedIntakeLeavesTheResultUntouched) {
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string corrupt = temp.File("corrupt.exr");
    {
        std::FILE* file = std::fopen(corrupt.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The file opens with the four signature bytes of OpenEXR and goes on with plain text, so
        // a check of the signature alone accepts it and the failure has to come from decoding. The
        // space after \x01 also ends the hex escape.
        std::fputs("v/1\x01 this is not an image at all", file);
        std::fclose(file);
    }
    // Four ways to fail: a file that does not exist, no path at all, a file with damaged content
    // and a path that names a directory.
    const std::string paths[] = {"/nonexistent/zok/no-such-file.exr", "", corrupt, temp.path()};
    for (const std::string& path : paths) {
        SCOPED_TRACE("path \"" + path + "\"");
        ImageRef leftOver = SceneImage();
        ZOKVisHDRILightResult result = SentinelResult(leftOver.get());
        ZOKVisHDRILightParameters parameters;
        parameters.imagePath = path.c_str();
        // Differs from the default of 2, so the check at the end proves that the parameters were
        // copied although the intake failed.
        parameters.lightsToKeep = 5;

        ZOKVisHDRILightProcessingImpl impl;
        zok_test::CerrCapture errors;
        const int32_t code = impl.ExtractLights(parameters, result);
        EXPECT_EQ(errors.Take(), "");
        EXPECT_EQ(code, E_FAIL);
        ExpectUntouched(result, leftOver.get());
        // The driver must not release an image it finds in the record, since that reference
        // belongs to the host.
        EXPECT_EQ(leftOver->GetReferenceCount(), 1);
        EXPECT_EQ(impl.sourceName.GetLengthInChar(), 0);
        EXPECT_EQ(impl.sourceImage, nullptr);
        EXPECT_EQ(impl.reducedImage, nullptr);
        EXPECT_EQ(impl.processedImage, nullptr);
        EXPECT_EQ(impl.lightsToKeep, 5);
    }
}

TEST(ExtractLights, FailedSaveStillFillsTheResult) {
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    ImageRef source = SceneImage();
    ZOKVisHDRILightParameters parameters;
    parameters.image = source.get();

    // Runs without an output path to provide the expected lights and pixels; the second run
    // differs from it only in the path that cannot be written.
    ZOKVisHDRILightProcessingImpl reference;
    HeldResult expected = Extract(reference, parameters);
    ASSERT_EQ(expected.code, 0);
    ASSERT_FALSE(expected.result.lights.empty());

    // The parent directory does not exist, and the final check confirms that nothing was created
    // at this path.
    const std::string unwritable = temp.File("missing-directory/out.hdr");
    parameters.outputPath = unwritable.c_str();
    ImageRef leftOver = SceneImage();
    ZOKVisHDRILightResult result = SentinelResult(leftOver.get());
    ZOKVisHDRILightProcessingImpl impl;
    zok_test::CerrCapture errors;
    const int32_t code = impl.ExtractLights(parameters, result);
    EXPECT_EQ(errors.Take(), "");
    EXPECT_EQ(code, E_FAIL);
    // Although the code is E_FAIL, the record carries a reference the host has to release, so it
    // is taken over before any assertion can leave the test.
    ImageRef processed(result.processedImage);

    // The processed image is the host's now, beside the image it left in the record.
    ASSERT_NE(result.processedImage, leftOver.get());
    ASSERT_TRUE(processed);
    EXPECT_EQ(processed->GetReferenceCount(), 2);
    // The pointer in the record was overwritten without releasing the old image, so a host that
    // reuses a record must keep its own reference.
    EXPECT_EQ(leftOver->GetReferenceCount(), 1);
    // Also proves that the planted light is gone: the list is replaced, because appending would
    // make it one longer than expected.
    ExpectSameResult(expected.result, result);
    EXPECT_NE(impl.sourceImage, nullptr);
    EXPECT_NE(impl.reducedImage, nullptr);
    EXPECT_EQ(impl.processedImage, processed.get());
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST(ExtractLights, SavesOnlyWhenAPathIsGiven) {
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    ImageRef source = SceneImage();
    // The run without a path has to come first. Both use the same file name, and a file left by
    // the other run would make the check for a missing file fail.
    for (const bool withPath : {false, true}) {
        SCOPED_TRACE(withPath ? "with output path" : "empty output path");
        const std::string output = temp.File("out.hdr");
        ZOKVisHDRILightParameters parameters;
        parameters.image = source.get();
        if (withPath) {
            parameters.outputPath = output.c_str();
        }
        ZOKVisHDRILightProcessingImpl impl;
        HeldResult held = Extract(impl, parameters);
        EXPECT_EQ(held.code, 0);
        EXPECT_TRUE(held.processed);
        EXPECT_EQ(std::filesystem::exists(output), withPath);
        if (withPath) {
            // Reading the file back shows that it is a complete image of the source's 64 by 32
            // pixels and not merely a file that exists.
            ImageRef written(ZOKPixelImage::CreateFromFile(output.c_str(), ZOKReadOnly, 0));
            ASSERT_TRUE(written);
            int32_t width = 0, height = 0;
            written->GetSize(width, height);
            EXPECT_EQ(width, 64);
            EXPECT_EQ(height, 32);
        }
    }
}

TEST(ExtractLights, RefusesAFactorBelowOneBeforeTheIntake) {
    // CopyParameters accepts such factors unchecked, so the refusal has to come from ExtractLights
    // itself.
    for (const int32_t factor : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        ImageRef image = SceneImage();
        ImageRef leftOver = SceneImage();
        ZOKVisHDRILightResult result = SentinelResult(leftOver.get());
        ZOKVisHDRILightParameters parameters;
        parameters.image = image.get();
        parameters.reductionFactor = factor;

        ZOKVisHDRILightProcessingImpl impl;
        zok_test::CerrCapture errors;
        const int32_t code = impl.ExtractLights(parameters, result);
        EXPECT_EQ(errors.Take(), "");
        EXPECT_EQ(code, E_FAIL);
        ExpectUntouched(result, leftOver.get());
        // After the intake the source would stay attached even on failure, as it does when saving
        // fails. A null pointer and a count of 1 therefore show that the factor is checked first.
        EXPECT_EQ(impl.sourceImage, nullptr);
        EXPECT_EQ(impl.reducedImage, nullptr);
        EXPECT_EQ(image->GetReferenceCount(), 1);
    }
}

TEST(ExtractLights, RefusesSourcesBeyondThePackedRange) {
    // The limit the public header states is the one the cases below find.
    static_assert(kZOKVisHDRILightMaxImageSide == 32767);
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    struct Case {
        int32_t width, height;
        bool fromFile;
        int32_t expectedCode;
    };
    // Each side is tried one past the limit, from memory and from a file, because the two intakes
    // are separate ways in. The other side is only 1 or 2 pixels, so the largest image here stays
    // below a megabyte.
    const Case cases[] = {
        {32768, 1, false, E_FAIL}, {1, 32768, false, E_FAIL}, {32768, 1, true, E_FAIL},
        {1, 32768, true, E_FAIL},  {32767, 2, false, 0},      {2, 32767, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height
                                        << (c.fromFile ? " from a file" : " in memory"));
        ImageRef image(ZOKPixelImage::Create(c.width, c.height, ZOKPixelImage::kFormatRGBFloat));
        ASSERT_TRUE(image);
        ZOKVisHDRILightParameters parameters;
        const std::string path = temp.File("wide.pfm");
        if (c.fromFile) {
            // Every file case writes to the same name, so the image must be written anew before
            // each extraction.
            ASSERT_EQ(image->WriteToFile("PFM", path.c_str()), 0);
            parameters.imagePath = path.c_str();
        } else {
            parameters.image = image.get();
        }
        ImageRef leftOver = SceneImage();
        ZOKVisHDRILightResult result = SentinelResult(leftOver.get());
        ZOKVisHDRILightProcessingImpl impl;
        const int32_t code = impl.ExtractLights(parameters, result);
        EXPECT_EQ(code, c.expectedCode);
        if (c.expectedCode != 0) {
            ExpectUntouched(result, leftOver.get());
            EXPECT_EQ(impl.sourceImage, nullptr);
            EXPECT_EQ(image->GetReferenceCount(), 1);
        } else {
            // Only a success puts a new image into the record. In the other branch the pointer
            // still names leftOver, and taking it over would release that image twice.
            ImageRef processed(result.processedImage);
            EXPECT_TRUE(processed);
        }
    }
}

TEST(Marker, ReturnsOne) {
    EXPECT_EQ(MERIDOC_KXA9_INTERNAL_ZOKVisHDRILightProcessing(), 1);
}

TEST(ExtractLights, RepeatedExtractionGivesTheSameResult) {
    ImageRef source = SceneImage(4);
    ZOKVisHDRILightParameters defaults;
    defaults.image = source.get();
    const ZOKVisHDRILightParameters unusual = UnusualParameters(source.get());

    // An instance used once supplies the reference, so the first run on the reused instance is
    // compared as well and not assumed to be right.
    ZOKVisHDRILightProcessingImpl fresh;
    const HeldResult expected = Extract(fresh, defaults);
    ASSERT_EQ(expected.code, 0);
    ASSERT_FALSE(expected.result.lights.empty());

    ZOKVisHDRILightProcessingImpl impl;
    const HeldResult first = Extract(impl, defaults);
    const HeldResult second = Extract(impl, defaults);
    // Runs with another factor, threshold and mode between two default runs. Map, mask, region or
    // weight data surviving from it would change the lights or pixels of the last run.
    const HeldResult other = Extract(impl, unusual);
    const HeldResult afterOther = Extract(impl, defaults);
    ASSERT_EQ(first.code, 0);
    ASSERT_EQ(second.code, 0);
    ASSERT_EQ(other.code, 0);
    ASSERT_EQ(afterOther.code, 0);
    {
        SCOPED_TRACE("first extraction");
        ExpectSameResult(expected.result, first.result);
    }
    {
        SCOPED_TRACE("second extraction");
        ExpectSameResult(expected.result, second.result);
    }
    {
        SCOPED_TRACE("after an extraction with other settings");
        ExpectSameResult(expected.result, afterOther.result);
    }
}

TEST(ExtractLights, ReservedChangesNothing) {
    ImageRef source = SceneImage();
    ZOKVisHDRILightParameters parameters;
    parameters.image = source.get();
    ZOKVisHDRILightProcessingImpl reference;
    const HeldResult expected = Extract(reference, parameters);
    ASSERT_EQ(expected.code, 0);

    // Infinity and NaN spread through almost any arithmetic, and NaN also upsets comparisons, so
    // even a slight use of the reserved field would alter the result.
    const float reservedValues[] = {1.0f, -1e30f, std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    for (const float reserved : reservedValues) {
        SCOPED_TRACE(testing::Message() << "reserved " << reserved);
        parameters.reserved = reserved;
        ZOKVisHDRILightProcessingImpl impl;
        const HeldResult held = Extract(impl, parameters);
        ASSERT_EQ(held.code, 0);
        ExpectSameResult(expected.result, held.result);
    }
}

// --- Messages --------------------------------------------------------------------------------

TEST(Messages, WrittenExactlyWhereTheyBelong) {
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    ImageRef image = SceneImage();
    const std::string loadable = temp.File("scene.pfm");
    ASSERT_EQ(image->WriteToFile("PFM", loadable.c_str()), 0);
    ImageRef refusesCopy(StandInImage::CopyOf(*image.get(), StandInImage::Refuse::kFullSize));
    ImageRef refusesReduction(StandInImage::CopyOf(*image.get(), StandInImage::Refuse::kReduced));
    const std::string missing = "/nonexistent/zok/missing.exr";
    const std::string unwritable = temp.File("no-such-directory/out.hdr");

    using Action = std::function<int32_t(ZOKVisHDRILightProcessingImpl&)>;
    auto extract = [](ZOKPixelImage* source, const std::string& path, int32_t factor,
                      const std::string& output) -> Action {
        // Captures by value, since the strings built from literals in the table are gone by the
        // time the action runs. The source is copied as a bare pointer and relies on the ImageRefs
        // above.
        return [=](ZOKVisHDRILightProcessingImpl& impl) {
            ZOKVisHDRILightParameters parameters;
            parameters.image = source;
            parameters.imagePath = path.c_str();
            parameters.reductionFactor = factor;
            parameters.outputPath = output.c_str();
            // Going through Extract releases the processed image when the action ends, including
            // the case where only the save fails.
            HeldResult held = Extract(impl, parameters);
            return held.code;
        };
    };
    struct Case {
        const char* name;
        Action action;
        int32_t code;
        const char* message;
    };
    // Messages are compared whole, line end included, and an empty text means that nothing may be
    // written. Only the two direct calls on missing images speak; every failure through the driver
    // is silent. "Extract from memory" also passes a path that cannot be loaded, which shows that
    // an image in memory takes precedence.
    const Case cases[] = {
        {"attach a null image",
         [](ZOKVisHDRILightProcessingImpl& impl) { return impl.AttachImage(nullptr); }, E_FAIL,
         "Invalid path for image!\n"},
        {"scan without a source image",
         [](ZOKVisHDRILightProcessingImpl& impl) {
             // A new instance has no source image, so the scan can be called directly in a state
             // the driver does not let it reach.
             ZOKVisHDRILightResult result;
             return impl.ScanBrightPixels(result);
         },
         E_FAIL, "Invalid image!\n"},
        {"load an unloadable path",
         [&](ZOKVisHDRILightProcessingImpl& impl) {
             ZOKUnicodeString path(missing.c_str());
             return impl.LoadImageFromFile(path);
         },
         E_FAIL, ""},
        {"prepare from an unloadable path",
         [&](ZOKVisHDRILightProcessingImpl& impl) {
             ZOKVisHDRILightResult result;
             return impl.PrepareDetectionMap(nullptr, missing.c_str(), result);
         },
         E_FAIL, ""},
        {"extract from an unloadable path", extract(nullptr, missing, 4, ""), E_FAIL, ""},
        {"extract from memory", extract(image.get(), missing, 4, ""), 0, ""},
        {"extract from a file", extract(nullptr, loadable, 4, ""), 0, ""},
        {"extract without a reduced copy", extract(refusesReduction.get(), "", 4, ""), 0, ""},
        {"extract without a processed copy", extract(refusesCopy.get(), "", 4, ""), E_FAIL, ""},
        {"extract with an unwritable output", extract(image.get(), "", 4, unwritable), E_FAIL, ""},
        {"extract with factor 0", extract(image.get(), "", 0, ""), E_FAIL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each case keeps an image attached by one action from changing the
        // outcome of the next.
        ZOKVisHDRILightProcessingImpl impl;
        zok_test::CerrCapture errors;
        const int32_t code = c.action(impl);
        EXPECT_EQ(errors.Take(), c.message);
        EXPECT_EQ(code, c.code);
    }
}

}  // namespace

// Images over pixels their caller owns: read in place, never freed, released exactly once.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;

/// Counts the calls of the release callback for one block of external pixels.
struct ReleaseCounter {
    // Compared with exact values, so a second release of the same block would show as 2 instead of
    // passing.
    int calls = 0;
    // Static, so that it can be passed as a plain function pointer. The context must be the
    // address of a counter that is still alive when the image's last reference goes.
    static void Release(void* context) { ++static_cast<ReleaseCounter*>(context)->calls; }
};

/// An RGB sky with a bright spot, as a plain vector the test owns.
std::vector<float> SkyPixels(int32_t width, int32_t height) {
    // The cast comes first so that the whole product is computed in std::size_t rather than in
    // int32_t.
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Columns 10 to 13 and rows 5 to 7, 12 pixels in all. They fit both the 64 x 32 and
            // the 16 x 8 sky of the tests.
            const bool spot = x >= 10 && x < 14 && y >= 5 && y < 8;
            float* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            // Red repeats after 7 columns and blue after 5 rows, so a pixel read from a
            // neighbouring position usually has other bits.
            p[0] = spot ? 40.0f : 0.25f + 0.01f * static_cast<float>(x % 7);
            p[1] = spot ? 30.0f : 0.3f;
            p[2] = spot ? 20.0f : 0.5f - 0.02f * static_cast<float>(y % 5);
        }
    }
    return pixels;
}

// Members are destroyed in reverse order, so the processed image's reference goes before the
// instance unless a test resets the instance first.
struct Extraction {
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance{
        ZOKIVisHDRILightProcessing::CreateInstance()};
    ZOKVisHDRILightResult result;
    ImageRef processed;
};

// Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper alone, and the
// calling test carries on with an empty processed image.
void Extract(ZOKPixelImage* source, Extraction& out) {
    ZOKVisHDRILightParameters parameters;
    parameters.image = source;
    parameters.reductionFactor = 2;
    ASSERT_EQ(out.instance->ExtractLights(parameters, out.result), 0);
    // Takes over the reference that the result carries, so nobody has to release processedImage by
    // hand.
    out.processed = ImageRef(out.result.processedImage);
}

TEST(ExternalPixels, ExtractionReadsThemInPlaceAndMatchesAnOwnedCopy) {
    constexpr int32_t kWidth = 64;
    constexpr int32_t kHeight = 32;
    std::vector<float> pixels = SkyPixels(kWidth, kHeight);
    const std::vector<float> before = pixels;
    // Declared ahead of the extractions, as are the pixels, so both outlive an instance that may
    // drop the last reference at the end of the test.
    ReleaseCounter counter;
    ZOKPixelImage* external =
        ZOKPixelImage::CreateOverExternalPixels(kWidth, kHeight, ZOKPixelImage::kFormatRGBFloat,
                                                pixels.data(), &ReleaseCounter::Release, &counter);
    ASSERT_NE(external, nullptr);
    // Equal addresses show that the image reads the caller's memory and has not copied it.
    EXPECT_EQ(external->GetPixelData(), pixels.data());
    EXPECT_EQ(external->GetChannelCount(), 3);

    // Built from the same floats with the same channel count, so any difference in the results can
    // come only from where the pixels are stored.
    ImageRef owned = zok_test::MakeImage(kWidth, kHeight, 3, [&](int32_t x, int32_t y) {
        const float* p = pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
        return zok_test::Rgb{p[0], p[1], p[2]};
    });
    Extraction overExternal;
    Extraction overOwned;
    Extract(external, overExternal);
    Extract(owned.get(), overOwned);
    // The instance holds a reference of its own: releasing the caller's must not release yet.
    external->Release();
    EXPECT_EQ(counter.calls, 0);

    // Both lists are indexed together below, so the sizes must agree before the loop.
    ASSERT_EQ(overExternal.result.lights.size(), overOwned.result.lights.size());
    // Without a light the comparison loop would pass while checking nothing.
    ASSERT_FALSE(overExternal.result.lights.empty());
    for (std::size_t i = 0; i < overOwned.result.lights.size(); ++i) {
        const ZOKVisHDRILight& a = overExternal.result.lights[i];
        const ZOKVisHDRILight& b = overOwned.result.lights[i];
        EXPECT_EQ(Bits(a.verticalAngle), Bits(b.verticalAngle)) << "light " << i;
        EXPECT_EQ(Bits(a.horizontalAngle), Bits(b.horizontalAngle)) << "light " << i;
        EXPECT_EQ(Bits(a.intensity), Bits(b.intensity)) << "light " << i;
        EXPECT_EQ(Bits(a.colour.red), Bits(b.colour.red)) << "light " << i;
        EXPECT_EQ(a.pixelCount, b.pixelCount) << "light " << i;
    }
    const std::vector<float> processedExternal = zok_test::PixelsOf(overExternal.processed.get());
    const std::vector<float> processedOwned = zok_test::PixelsOf(overOwned.processed.get());
    ASSERT_EQ(processedExternal.size(), processedOwned.size());
    for (std::size_t i = 0; i < processedOwned.size(); ++i) {
        ASSERT_EQ(Bits(processedExternal[i]), Bits(processedOwned[i])) << "float " << i;
    }
    // The processed copy has storage of its own; the source was only read.
    EXPECT_NE(overExternal.processed->GetPixelData(), pixels.data());
    // The snapshot was taken before the image was created, so it also catches a write made during
    // creation.
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(Bits(pixels[i]), Bits(before[i])) << "float " << i;
    }

    // The processed image is still held here. The release must come all the same, which shows that
    // the processed image does not keep the source alive.
    overExternal.instance.reset();
    EXPECT_EQ(counter.calls, 1);
}

TEST(ExternalPixels, CopiesOwnTheirStorage) {
    std::vector<float> pixels = SkyPixels(16, 8);
    ReleaseCounter counter;
    ImageRef external(ZOKPixelImage::CreateOverExternalPixels(
        16, 8, ZOKPixelImage::kFormatRGBFloat, pixels.data(), &ReleaseCounter::Release, &counter));
    ASSERT_TRUE(external);
    // Asks for the image's own size, where handing back the same pixels would be the easiest
    // mistake to make.
    ImageRef copy(external->CreateResized(16, 8, 1));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->GetPixelData(), pixels.data());
    copy = ImageRef();
    // Dropping the copy must leave the external pixels alone, since the callback belongs to the
    // image that was created over them.
    EXPECT_EQ(counter.calls, 0);
    external = ImageRef();
    EXPECT_EQ(counter.calls, 1);
}

// After a refusal the caller still owns the pixels. A callback at that point would make a caller
// that also cleans up after a null result free them twice.
TEST(ExternalPixels, RefusalsDoNotCallTheRelease) {
    float pixel[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    struct Case {
        const char* what;
        int32_t width, height, format;
        float* pixels;
    };
    // Each case has one wrong argument and is otherwise valid. The block of four floats is large
    // enough for one pixel in either format.
    const Case cases[] = {
        {"negative width", -1, 1, ZOKPixelImage::kFormatRGBFloat, pixel},
        {"negative height", 1, -1, ZOKPixelImage::kFormatRGBAFloat, pixel},
        {"unknown format", 1, 1, 12, pixel},
        {"no pixels for a pixel", 1, 1, ZOKPixelImage::kFormatRGBFloat, nullptr},
    };
    for (const Case& c : cases) {
        ReleaseCounter counter;
        EXPECT_EQ(ZOKPixelImage::CreateOverExternalPixels(c.width, c.height, c.format, c.pixels,
                                                          &ReleaseCounter::Release, &counter),
                  nullptr)
            << c.what;
        EXPECT_EQ(counter.calls, 0) << c.what;
    }
}

TEST(ExternalPixels, EmptyImagesAndNoCallback) {
    ReleaseCounter counter;
    // A width of 0 needs no pixels, so null is accepted here, while the same null is refused for a
    // 1 x 1 image.
    ZOKPixelImage* empty = ZOKPixelImage::CreateOverExternalPixels(
        0, 4, ZOKPixelImage::kFormatRGBAFloat, nullptr, &ReleaseCounter::Release, &counter);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetPixelData(), nullptr);
    EXPECT_EQ(empty->GetChannelCount(), 4);
    empty->Release();
    // The callback is due even without pixels, because the context may need freeing too.
    EXPECT_EQ(counter.calls, 1);

    float pixel[3] = {1.0f, 2.0f, 3.0f};
    // Without a callback the last release must simply skip the call.
    ZOKPixelImage* silent = ZOKPixelImage::CreateOverExternalPixels(
        1, 1, ZOKPixelImage::kFormatRGBFloat, pixel, nullptr, nullptr);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->GetPixelData()[2], 3.0f);
    silent->Release();
}

}  // namespace

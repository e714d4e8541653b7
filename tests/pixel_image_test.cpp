// Pixel images: creation, reference counting and deletion.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "platform/ZOKPixelImage.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;
using zok_test::StandInImage;

// Format 10 must give three channels and format 11 four. A zero width or height is a valid
// request: it yields an image object whose pixel pointer is null.
TEST(PixelImage, CreateGivesZeroFilledImageOfAskedSize) {
    struct Case {
        int32_t width, height, format, channels;
    };
    for (const Case& c : {Case{7, 5, 10, 3}, Case{3, 2, 11, 4}, Case{0, 4, 10, 3},
                          Case{4, 0, 11, 4}, Case{0, 0, 10, 3}}) {
        ImageRef image(ZOKPixelImage::Create(c.width, c.height, c.format));
        ASSERT_TRUE(image) << c.width << "x" << c.height;
        // Starting at −1 shows that GetSize really writes its outputs, even when the size is 0.
        int32_t width = -1, height = -1;
        image->GetSize(width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(image->GetFormat(), c.format);
        EXPECT_EQ(image->GetChannelCount(), c.channels);
        // Create hands over one reference, and wrapping the pointer in an ImageRef must not add
        // another.
        EXPECT_EQ(image->GetReferenceCount(), 1);
        const std::size_t count = static_cast<std::size_t>(c.width) * c.height * c.channels;
        if (count == 0) {
            EXPECT_EQ(image->GetPixelData(), nullptr);
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Comparing bits with 0 accepts +0 only; −0 would fail.
            ASSERT_EQ(Bits(image->GetPixelData()[i]), 0u) << "float " << i;
        }
    }
}

TEST(PixelImage, CreateRefusesNegativeSizeUnknownFormatAndImpossibleSize) {
    EXPECT_EQ(ZOKPixelImage::Create(-1, 4, 10), nullptr);
    EXPECT_EQ(ZOKPixelImage::Create(4, -1, 11), nullptr);
    EXPECT_EQ(ZOKPixelImage::Create(4, 4, 12), nullptr);
    EXPECT_EQ(ZOKPixelImage::Create(4, 4, 0), nullptr);
    // (2^31 − 1)² × 4 floats exceed any address space.
    const int32_t huge = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(ZOKPixelImage::Create(huge, huge, 11), nullptr);
}

TEST(PixelImage, ReferencesCountUpAndDownAcrossThreads) {
    ImageRef image(ZOKPixelImage::Create(2, 2, 10));
    image->AddReference();
    image->AddReference();
    EXPECT_EQ(image->GetReferenceCount(), 3);
    image->Release();
    EXPECT_EQ(image->GetReferenceCount(), 2);
    image->Release();

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread adds all its references before it drops them, so the count stays at one or
        // more and the object outlives the loops. A lost update would leave a final count other
        // than 1.
        threads.emplace_back([&image] {
            for (int i = 0; i < 10000; ++i) {
                image->AddReference();
            }
            for (int i = 0; i < 10000; ++i) {
                image->Release();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(image->GetReferenceCount(), 1);
}

TEST(PixelImage, LastReleaseDeletesImage) {
    ImageRef model(ZOKPixelImage::Create(3, 3, 10));
    // Other images, such as the model, may be alive, so the checks below are relative to this
    // baseline.
    const int32_t alive = StandInImage::LiveCount();
    // A raw pointer is used because the test gives up both references itself; after the second
    // Release it must not be used.
    StandInImage* image = StandInImage::CopyOf(*model.get(), StandInImage::Refuse::kNothing);
    ASSERT_NE(image, nullptr);
    image->AddReference();
    image->Release();
    EXPECT_EQ(StandInImage::LiveCount(), alive + 1);
    image->Release();
    EXPECT_EQ(StandInImage::LiveCount(), alive);
}

}  // namespace

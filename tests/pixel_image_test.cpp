// Pixel images: creation, reference counting, deletion, spare buffers and the thread count.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ZOKPixelImage.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;
using zok_test::StandInImage;

// Creates images through ZOKPixelImage's static factory and checks what they report, how their
// reference count moves, and where their storage goes after the last release. An ImageRef gives up
// its reference when it is reset or destroyed, and that is what sends large buffers to the spare
// pool. The pool limits and the thread count are shared by the whole process, so tests that change
// them hold a SpareBufferLimits. It is declared before the images, because locals die in reverse
// order and the images must be released while the test's limits still apply.
TEST(PixelImage, CreateGivesZeroFilledImageOfAskedSize) {
    struct Case {
        int32_t width, height, format, channels;
    };
    for (const Case& c : {Case{7, 5, 10, 3}, Case{3, 2, 11, 4}, Case{0, 4, 10, 3},
                          Case{4, 0, 11, 4}, Case{0, 0, 10, 3}}) {
        ImageRef image(ZOKPixelImage::Create(c.width, c.height, c.format));
        ASSERT_TRUE(image) << c.width << "x" << c.height;
        int32_t width = -1, height = -1;
        image->GetSize(width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(image->GetFormat(), c.format);
        EXPECT_EQ(image->GetChannelCount(), c.channels);
        EXPECT_EQ(image->GetReferenceCount(), 1);
        // The cast makes the whole product std::size_t: 7 x 5 x 3 is 105 floats.
        const std::size_t count = static_cast<std::size_t>(c.width) * c.height * c.channels;
        // An image with a zero side is a valid object that keeps its size and format but has no
        // storage; the loop below then does not run.
        if (count == 0) {
            EXPECT_EQ(image->GetPixelData(), nullptr);
        }
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(Bits(image->GetPixelData()[i]), 0u) << "float " << i;
        }
    }
}

// A refusal is a null return. Zero sides are accepted by the test above, so the lowest allowed
// width and height are 0.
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
    // Every thread adds its 10,000 references before dropping them, so the count cannot fall below
    // the 1 held by `image` and the object outlives the loop. A lost update would leave a final
    // count other than 1.
    for (int t = 0; t < 8; ++t) {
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
    // Taken after `model` exists, so the checks below measure the copy alone.
    const int32_t alive = StandInImage::LiveCount();
    StandInImage* image = StandInImage::CopyOf(*model.get(), StandInImage::Refuse::kNothing);
    ASSERT_NE(image, nullptr);
    image->AddReference();
    image->Release();
    EXPECT_EQ(StandInImage::LiveCount(), alive + 1);
    // The count went 1, 2, 1 and now reaches 0. The pointer dangles from here on, so the last
    // check reads the static counter and not the object.
    image->Release();
    EXPECT_EQ(StandInImage::LiveCount(), alive);
}

/// Spare-buffer limits for one test, the defaults again afterwards (which also empties the
/// pool, so no test sees another's spares).
class SpareBufferLimits {
public:
    SpareBufferLimits(int32_t sparesPerSize, std::size_t totalBytes) {
        ZOKPixelImage::SetSpareBufferLimits(sparesPerSize, totalBytes);
    }
    // Runs on an early return from a failed ASSERT too, so the thread count goes back to 1
    // whatever happened in the test.
    ~SpareBufferLimits() {
        ZOKPixelImage::SetSpareBufferLimits(ZOKPixelImage::kDefaultSparesPerSize,
                                            ZOKPixelImage::kDefaultSpareBytes);
        ZOKPixelImage::SetThreadCount(1);
    }
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(SpareBuffers, FreedBufferGoesZeroFilledToTheNextImageOfItsSize) {
    // 1024 x 768 RGB is 9 MiB, kept as the 10 MiB of whole huge pages it was allocated as.
    for (const int32_t threads : {1, 3}) {
        // Built anew for each thread count: the previous pass's destructor has emptied the pool,
        // so the second pass starts without spares.
        const SpareBufferLimits limits(1, 64 * kMiB);
        ZOKPixelImage::SetThreadCount(threads);
        // Held as a raw pointer so that the release below happens at a known point, before the
        // pool is measured.
        ZOKPixelImage* first = ZOKPixelImage::Create(1024, 768, ZOKPixelImage::kFormatRGBFloat);
        ASSERT_NE(first, nullptr);
        float* storage = first->GetPixelData();
        for (std::size_t i = 0; i < std::size_t{1024} * 768 * 3; ++i) {
            // A non-zero fill makes any float that is not cleared on reuse show up in the bit
            // check below.
            storage[i] = 1.5f;
        }
        first->Release();
        EXPECT_EQ(ZOKPixelImage::GetSpareBufferBytes(), 10 * kMiB);

        ImageRef second(ZOKPixelImage::Create(1024, 768, ZOKPixelImage::kFormatRGBFloat));
        ASSERT_TRUE(second);
        // The same address shows that the buffer came from the pool, and the pool's size of 0
        // shows that it left it.
        EXPECT_EQ(second->GetPixelData(), storage) << threads << " threads";
        EXPECT_EQ(ZOKPixelImage::GetSpareBufferBytes(), 0u);
        for (std::size_t i = 0; i < std::size_t{1024} * 768 * 3; ++i) {
            ASSERT_EQ(Bits(second->GetPixelData()[i]), 0u) << threads << " threads, float " << i;
        }
    }
}

TEST(SpareBuffers, HeldImagesNeverShareStorage) {
    const SpareBufferLimits limits(4, 256 * kMiB);
    ImageRef source(ZOKPixelImage::Create(1024, 768, ZOKPixelImage::kFormatRGBFloat));
    ImageRef copy(source->CreateResized(1024, 768, 1));
    ImageRef other(ZOKPixelImage::Create(1024, 768, ZOKPixelImage::kFormatRGBFloat));
    ASSERT_TRUE(source && copy && other);
    EXPECT_NE(source->GetPixelData(), copy->GetPixelData());
    EXPECT_NE(source->GetPixelData(), other->GetPixelData());
    EXPECT_NE(copy->GetPixelData(), other->GetPixelData());
    // A copy made from a spare is still the source's bits.
    const float* copied = copy->GetPixelData();
    // Must come before the next CreateResized: the other two images are still held, so this buffer
    // is the one spare it can take.
    copy.reset();
    // Minus zero equals zero as a value and differs in its sign bit alone, hence the comparison
    // through Bits.
    source->GetPixelData()[5] = -0.0f;
    ImageRef again(source->CreateResized(1024, 768, 1));
    EXPECT_EQ(again->GetPixelData(), copied);
    EXPECT_EQ(Bits(again->GetPixelData()[5]), Bits(-0.0f));
}

TEST(SpareBuffers, LimitsBoundWhatIsKept) {
    struct Case {
        const char* name;
        int32_t sparesPerSize;
        std::size_t totalBytes;
        int32_t width, height;  // of each of three images, RGB, released one after another
        // Three buffers of 10 MiB are offered. With 25 MiB allowed, two fit and a third would make
        // 30; with 8 MiB not even one fits.
        std::size_t keptBytes;
    };
    const Case cases[] = {
        {"one of each size", 1, 64 * kMiB, 1024, 768, 10 * kMiB},
        {"two of each size", 2, 64 * kMiB, 1024, 768, 20 * kMiB},
        {"total below one buffer", 4, 8 * kMiB, 1024, 768, 0},
        {"total for two", 4, 25 * kMiB, 1024, 768, 20 * kMiB},
        {"none", 0, 0, 1024, 768, 0},
        {"small buffers go back to the heap", 4, 64 * kMiB, 64, 64, 0},
    };
    for (const Case& c : cases) {
        const SpareBufferLimits limits(c.sparesPerSize, c.totalBytes);
        std::vector<ImageRef> images;
        for (int i = 0; i < 3; ++i) {
            images.emplace_back(
                ZOKPixelImage::Create(c.width, c.height, ZOKPixelImage::kFormatRGBFloat));
            ASSERT_TRUE(images.back()) << c.name;
        }
        images.clear();
        EXPECT_EQ(ZOKPixelImage::GetSpareBufferBytes(), c.keptBytes) << c.name;
        int32_t sparesPerSize = -1;
        std::size_t totalBytes = 0;
        ZOKPixelImage::GetSpareBufferLimits(sparesPerSize, totalBytes);
        EXPECT_EQ(sparesPerSize, c.sparesPerSize) << c.name;
        EXPECT_EQ(totalBytes, c.totalBytes) << c.name;
        // New limits give back what is held.
        ZOKPixelImage::SetSpareBufferLimits(c.sparesPerSize, c.totalBytes);
        EXPECT_EQ(ZOKPixelImage::GetSpareBufferBytes(), 0u) << c.name;
    }
}

TEST(PixelImage, ThreadCountIsClampedAndProcessWide) {
    // Here for its destructor, which resets the thread count.
    const SpareBufferLimits limits(1, 0);
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {8, 8}, {5000, 1024}};
    for (const auto& [asked, got] : cases) {
        ZOKPixelImage::SetThreadCount(asked);
        // Read on a new thread, so a setting kept per thread would fail. Joining at once keeps the
        // captured references valid.
        std::thread([&] { EXPECT_EQ(ZOKPixelImage::GetThreadCount(), got) << asked; }).join();
    }
}

}  // namespace

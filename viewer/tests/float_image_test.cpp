// The pictures and masks the viewer sends: their size, the changed-cell mask's fast form held
// to its plain form, and the wire format.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ZOKPixelImageRef.h"
#include "viewer/server/float_image.h"

namespace hdri_lights::viewer {
namespace {

TEST(SentSize, AtMost2048WideTheHeightScaledAlike) {
    struct Case {
        int32_t width, height, sentWidth, sentHeight;
    };
    const Case cases[] = {
        {1024, 512, 1024, 512}, {2048, 1024, 2048, 1024}, {8192, 4096, 2048, 1024},
        {4100, 10, 2048, 5},    {4097, 1, 2048, 1},       {3000, 0, 2048, 0},
        {0, 0, 0, 0},           {2049, 3, 2048, 3},
    };
    for (const Case& c : cases) {
        int32_t w = -1;
        int32_t h = -1;
        SentSize(c.width, c.height, w, h);
        EXPECT_EQ(w, c.sentWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.sentHeight) << c.width << " x " << c.height;
    }
}

/// A source and a processed copy of it with `nChanged` pixels changed in one of R, G, B, and
/// as many changed only in their alpha (which does not count) or from one NaN to the same NaN.
struct ImagePair {
    ZOKPixelImageRef source;
    ZOKPixelImageRef processed;
};

ImagePair MakePair(int32_t width, int32_t height, int32_t format, int nChanged, uint32_t seed) {
    ImagePair pair{ZOKPixelImageRef(ZOKPixelImage::Create(width, height, format)),
                   ZOKPixelImageRef(ZOKPixelImage::Create(width, height, format))};
    const int32_t channels = pair.source->GetChannelCount();
    const std::size_t count = static_cast<std::size_t>(width) * height * channels;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    float* source = pair.source->GetPixelData();
    for (std::size_t i = 0; i < count; ++i) {
        source[i] = value(random);
    }
    source[0] = std::numeric_limits<float>::quiet_NaN();
    float* processed = pair.processed->GetPixelData();
    std::memcpy(processed, source, count * sizeof(float));
    std::uniform_int_distribution<std::size_t> pixel(0,
                                                     static_cast<std::size_t>(width) * height - 1);
    std::uniform_int_distribution<int> channel(0, 2);
    for (int i = 0; i < nChanged; ++i) {
        float& changed = processed[pixel(random) * channels + channel(random)];
        changed = i % 3 == 0 ? -changed : changed * 0.5f;
        if (channels == 4) {
            processed[pixel(random) * channels + 3] += 1.0f;
        }
    }
    return pair;
}

TEST(ChangedCells, FastFormMatchesThePlainOne) {
    struct Case {
        int32_t width, height, format, nChanged;
    };
    // Narrow (one cell a pixel), wide (blocks of two or three columns), and large enough for
    // several bands of rows; RGB and RGBA.
    const Case cases[] = {
        {17, 9, 10, 5},         {1024, 512, 11, 300}, {2048, 3, 10, 40},   {4100, 1100, 10, 900},
        {5000, 1300, 11, 2000}, {2049, 2, 10, 3},     {4100, 1100, 10, 0},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const ImagePair pair = MakePair(c.width, c.height, c.format, c.nChanged, seed++);
        const std::vector<uint8_t> fast = ChangedCells(*pair.source.get(), *pair.processed.get());
        const std::vector<uint8_t> plain =
            ChangedCellsPlain(*pair.source.get(), *pair.processed.get());
        ASSERT_EQ(fast.size(), plain.size()) << c.width << " x " << c.height;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], plain[i]) << c.width << " x " << c.height << ", cell " << i;
        }
        std::size_t nMarked = 0;
        for (const uint8_t cell : plain) {
            nMarked += cell;
        }
        EXPECT_EQ(nMarked > 0, c.nChanged > 0) << c.width << " x " << c.height;
    }
}

TEST(ChangedCells, AlphaAndAnUnchangedNaNAreNoChange) {
    ImagePair pair = MakePair(8, 4, 11, 0, 7);
    pair.processed->GetPixelData()[3] = 123.0f;  // alpha of pixel 0
    const std::vector<uint8_t> cells = ChangedCells(*pair.source.get(), *pair.processed.get());
    EXPECT_EQ(std::vector<uint8_t>(32, 0), cells);
    pair.processed->GetPixelData()[5 * 4 + 1] += 1.0f;  // green of pixel 5
    EXPECT_EQ(1, ChangedCells(*pair.source.get(), *pair.processed.get())[5]);
}

TEST(EncodeImage, SizeThenLittleEndianFloatsRowByRow) {
    FloatImage image;
    image.width = 2;
    image.height = 1;
    image.rgb = {1.0f, 2.0f, 3.0f, -0.0f, 0.5f, 1e30f};
    const std::string wire = EncodeImage(image);
    ASSERT_EQ(wire.size(), 8u + 6u * 4u);
    const unsigned char expectedSize[8] = {2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(wire.data(), expectedSize, 8));
    EXPECT_EQ(0, std::memcmp(wire.data() + 8, image.rgb.data(), 6 * sizeof(float)));
    const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3f};  // 1.0f, little-endian
    EXPECT_EQ(0, std::memcmp(wire.data() + 8, one, 4));

    const std::string mask = EncodeMask({1, 0, 1}, 3, 1);
    EXPECT_EQ(std::string("\x03\0\0\0\x01\0\0\0\x01\0\x01", 11), mask);
}

}  // namespace
}  // namespace hdri_lights::viewer

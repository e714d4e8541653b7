// The box filter of CreateResized.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "hwy/targets.h"
#include "platform/ZOKPixelImage.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::FloatFromBits;
using zok_test::ImageRef;
using zok_test::MakePatternImage;
using zok_test::MakeRandomImage;

/// The box filter exactly as defined, one destination pixel at a time: the oracle for the
/// streaming implementation.
std::vector<float> PlainBoxFilter(const ZOKPixelImage& source, int32_t width, int32_t height) {
    int32_t sourceWidth = 0, sourceHeight = 0;
    source.GetSize(sourceWidth, sourceHeight);
    const int32_t channels = source.GetChannelCount();
    const float* pixels = source.GetPixelData();
    std::vector<float> out(static_cast<std::size_t>(width) * height * channels);
    for (int32_t y = 0; y < height; ++y) {
        const int64_t y0 = int64_t{y} * sourceHeight / height;
        const int64_t y1 = std::max(int64_t{y + 1} * sourceHeight / height, y0 + 1);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t x0 = int64_t{x} * sourceWidth / width;
            const int64_t x1 = std::max(int64_t{x + 1} * sourceWidth / width, x0 + 1);
            for (int32_t k = 0; k < channels; ++k) {
                double sum = +0.0;
                for (int64_t row = y0; row < y1; ++row) {
                    for (int64_t column = x0; column < x1; ++column) {
                        sum += pixels[(row * sourceWidth + column) * channels + k];
                    }
                }
                out[(static_cast<std::size_t>(y) * width + x) * channels + k] =
                    static_cast<float>(sum / static_cast<double>((x1 - x0) * (y1 - y0)));
            }
        }
    }
    return out;
}

TEST(BoxResize, MatchesPlainDefinitionBitForBit) {
    struct Case {
        int32_t sourceWidth, sourceHeight, channels, width, height;
    };
    const Case cases[] = {
        {1023, 511, 3, 255, 127},   // by 4, with wider blocks
        {1023, 511, 4, 255, 127},   // alpha averaged too
        {1023, 511, 3, 1023, 127},  // rows only
        {64, 48, 4, 100, 70},       // larger: blocks of one pixel, repeated
        {17, 9, 3, 1, 1},           // the whole image in one block
        {5, 7, 3, 5, 3},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        ImageRef source = MakeRandomImage(c.sourceWidth, c.sourceHeight, c.channels, seed++);
        ImageRef resized(source->CreateResized(c.width, c.height, 1));
        ASSERT_TRUE(resized);
        int32_t width = 0, height = 0;
        resized->GetSize(width, height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        EXPECT_EQ(resized->GetFormat(), source->GetFormat());
        const std::vector<float> expected = PlainBoxFilter(*source.get(), c.width, c.height);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(Bits(resized->GetPixelData()[i]), Bits(expected[i]))
                << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width << "x" << c.height
                << ": pixel " << (i / c.channels) % c.width << "," << (i / c.channels) / c.width
                << " channel " << i % c.channels;
        }
    }
}

TEST(BoxResize, EvenBlocksMatchPlainDefinitionOnEveryTarget) {
    // Column blocks 1, 2 and 4 pixels wide take the SIMD kernel: widths either side of every
    // lane count, uneven row blocks, and values whose sums round in double (exponents far
    // apart), with NaNs, infinities, signed zeros, subnormals and the extremes. Where a sum
    // meets two NaNs (two samples, or one and that of +inf + -inf) IEEE 754 leaves open which
    // payload survives, so a NaN is held to being a NaN; every other value to the bit.
    const float specials[] = {std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max()};
    const int32_t widths[] = {1, 2, 3, 4, 7, 8, 9, 16, 17, 33, 100};
    uint32_t seed = 40;
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const int32_t factor : {1, 2, 4}) {
            for (const int32_t channels : {3, 4}) {
                for (const int32_t width : widths) {
                    std::mt19937 random(seed++);
                    std::uniform_real_distribution<float> exponent(-60.0f, 60.0f);
                    ImageRef source = MakePatternImage(
                        width * factor, 13, channels, [&](int32_t x, int32_t y, int32_t) {
                            const uint32_t pick = random() % 16;
                            if (pick == 0) {
                                return std::numeric_limits<float>::quiet_NaN();
                            }
                            if (x % 3 == 0 && y % 7 == 3 && pick < 6) {
                                return specials[pick];
                            }
                            const float magnitude = std::exp2(exponent(random));
                            return pick % 2 == 0 ? magnitude : -magnitude;
                        });
                    for (const int32_t height : {13, 4, 1}) {
                        if (factor == 1 && height == 13) {
                            continue;  // its own size: a bitwise copy, tested on its own
                        }
                        ImageRef resized(source->CreateResized(width, height, 1));
                        ASSERT_TRUE(resized);
                        const std::vector<float> expected =
                            PlainBoxFilter(*source.get(), width, height);
                        for (std::size_t i = 0; i < expected.size(); ++i) {
                            const float value = resized->GetPixelData()[i];
                            if (std::isnan(value) && std::isnan(expected[i])) {
                                continue;
                            }
                            ASSERT_EQ(Bits(value), Bits(expected[i]))
                                << hwy::TargetName(target) << ": " << width * factor << "x13 -> "
                                << width << "x" << height << ", " << channels << " channels: float "
                                << i;
                        }
                    }
                }
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(BoxResize, ThreadsGiveTheBitsOfOneThreadOnEveryTarget) {
    // Sources of several bands each (a band is at least 4 MiB): the reduction by 4 (the SIMD
    // kernel), blocks of uneven width, and the copy at the source's own size, whose bands
    // split pixels between threads. NaN payloads and signed zeros must survive every band.
    struct Case {
        int32_t sourceWidth, sourceHeight, channels, width, height;
    };
    const Case cases[] = {
        {1536, 1024, 3, 384, 256},   {1024, 1024, 4, 256, 256},   {1536, 1024, 3, 383, 255},
        {1536, 1024, 3, 1536, 1024}, {1023, 1031, 4, 1023, 1031},
    };
    uint32_t seed = 90;
    for (const Case& c : cases) {
        ImageRef source = MakeRandomImage(c.sourceWidth, c.sourceHeight, c.channels, seed++);
        float* pixels = source->GetPixelData();
        pixels[7] = FloatFromBits(0x7fc12345u);
        pixels[static_cast<std::size_t>(c.sourceWidth) * c.sourceHeight * c.channels - 1] =
            FloatFromBits(0xffa00001u);
        for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            ZOKPixelImage::SetThreadCount(1);
            ImageRef alone(source->CreateResized(c.width, c.height, 1));
            ASSERT_TRUE(alone);
            for (const int32_t threads : {2, 3, 7}) {
                ZOKPixelImage::SetThreadCount(threads);
                ImageRef banded(source->CreateResized(c.width, c.height, 1));
                ASSERT_TRUE(banded);
                const std::size_t count = static_cast<std::size_t>(c.width) * c.height * c.channels;
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(Bits(banded->GetPixelData()[i]), Bits(alone->GetPixelData()[i]))
                        << hwy::TargetName(target) << ", " << threads
                        << " threads: " << c.sourceWidth << "x" << c.sourceHeight << " -> "
                        << c.width << "x" << c.height << ", float " << i;
                }
            }
        }
    }
    ZOKPixelImage::SetThreadCount(1);
    hwy::SetSupportedTargetsForTest(0);
}

TEST(BoxResize, ByFourAveragesHandComputedBlocks) {
    // Red = x + 1024 y, green = y, blue = −x, alpha = 0.5: block means are exact.
    ImageRef source = MakePatternImage(1023, 511, 4, [](int32_t x, int32_t y, int32_t k) {
        const float values[] = {static_cast<float>(x + 1024 * y), static_cast<float>(y),
                                static_cast<float>(-x), 0.5f};
        return values[k];
    });
    ImageRef reduced(source->CreateResized(255, 127, 1));
    ASSERT_TRUE(reduced);
    struct Case {
        int32_t x, y;
        float red, green, blue;
    };
    const Case cases[] = {
        {0, 0, 1537.5f, 1.5f, -1.5f},             // columns 0…3, rows 0…3
        {1, 1, 5637.5f, 5.5f, -5.5f},             // columns 4…7, rows 4…7
        {84, 42, 174418.0f, 170.0f, -338.0f},     // columns 336…340, rows 168…172: 5 x 5
        {254, 0, 2556.0f, 1.5f, -1020.0f},        // columns 1018…1022 (last, 5 wide), rows 0…3
        {0, 126, 520193.5f, 508.0f, -1.5f},       // rows 506…510 (last, 5 high)
        {254, 126, 521212.0f, 508.0f, -1020.0f},  // the last block, 5 x 5
    };
    for (const Case& c : cases) {
        const float* pixel = zok_test::PixelAt(reduced.get(), c.x, c.y);
        EXPECT_EQ(pixel[0], c.red) << "pixel " << c.x << "," << c.y << " red";
        EXPECT_EQ(pixel[1], c.green) << "pixel " << c.x << "," << c.y << " green";
        EXPECT_EQ(pixel[2], c.blue) << "pixel " << c.x << "," << c.y << " blue";
        EXPECT_EQ(pixel[3], 0.5f) << "pixel " << c.x << "," << c.y << " alpha";
    }
}

TEST(BoxResize, OwnSizeIsBitwiseCopy) {
    const uint32_t specials[] = {
        0x80000000u,  // −0
        0x7fc12345u,  // quiet NaN with a payload
        0x7f812345u,  // signalling NaN
        0xffc00001u,  // negative NaN
        0x00000001u,  // smallest denormal
        0x7f800000u,  // +inf
        0xff800000u,  // −inf
        0x3f800000u,  // 1
    };
    for (const int32_t channels : {3, 4}) {
        ImageRef source = MakePatternImage(5, 3, channels, [&](int32_t x, int32_t y, int32_t k) {
            return FloatFromBits(specials[(x + 5 * y + k) % std::size(specials)]);
        });
        ImageRef copy(source->CreateResized(5, 3, 1));
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), source.get());
        EXPECT_NE(copy->GetPixelData(), source->GetPixelData());
        EXPECT_EQ(copy->GetFormat(), source->GetFormat());
        EXPECT_EQ(std::memcmp(copy->GetPixelData(), source->GetPixelData(),
                              sizeof(float) * 5 * 3 * channels),
                  0)
            << channels << " channels";
    }
}

TEST(BoxResize, EmptyAndInvalidRequests) {
    ImageRef source = MakeRandomImage(8, 6, 3, 7);
    for (const auto& [width, height] : {std::pair{0, 3}, std::pair{4, 0}, std::pair{0, 0}}) {
        ImageRef empty(source->CreateResized(width, height, 1));
        ASSERT_TRUE(empty) << width << "x" << height;
        int32_t w = -1, h = -1;
        empty->GetSize(w, h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(empty->GetPixelData(), nullptr);
    }
    EXPECT_EQ(source->CreateResized(-1, 3, 1), nullptr);
    EXPECT_EQ(source->CreateResized(3, -1, 1), nullptr);
    EXPECT_EQ(source->CreateResized(4, 3, 0), nullptr);
    EXPECT_EQ(source->CreateResized(4, 3, 2), nullptr);

    // An empty image copies to its own size, but has no pixels to average into a larger one.
    ImageRef emptySource(ZOKPixelImage::Create(0, 5, 11));
    ImageRef emptyCopy(emptySource->CreateResized(0, 5, 1));
    ASSERT_TRUE(emptyCopy);
    EXPECT_EQ(emptyCopy->GetFormat(), 11);
    EXPECT_EQ(emptySource->CreateResized(2, 2, 1), nullptr);
}

}  // namespace

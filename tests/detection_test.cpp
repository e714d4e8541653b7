// The detection stage: intake, the map, the blur (plain and fast), the dilation and the
// maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "detection/blur_window.h"
#include "detection/dilation.h"
#include "detection/gaussian_blur.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;
using zok_test::LiteralLuminance;
using zok_test::MakeImage;
using zok_test::MakeUniformImage;
using zok_test::PixelAt;
using zok_test::Rgb;
using zok_test::StandInImage;
using zok_test::TempDir;

using zok_test::kInf;
using zok_test::kNaN;

// --- Plain forms written out again, the tests' own oracles ---------------------------------------

float LiteralLargestChannel(float r, float g, float b) {
    // A tie or a NaN on either side makes `>` false, so the later operand is taken. The order r,
    // g, b therefore decides the result: (1, NaN, 0.5) first gives NaN, then NaN > 0.5 is false
    // and 0.5 comes out.
    const float v = r > g ? r : g;
    return v > b ? v : b;
}

// Recomputes each weight for each cell, slow on purpose so that nothing is shared with the forms
// under test. Results are compared bit for bit, so the order of the loops and of the float
// operations is part of what this oracle states; regrouping them can change the last bits.
std::vector<float> LiteralBlur(const std::vector<float>& source, float sigma, int32_t width,
                               int32_t height) {
    // The product is taken in double before rounding up: sigma 5 gives 12.85 and so radius 13, and
    // sigma 0.5 gives 1.285 and so radius 2.
    const int32_t radius = static_cast<int32_t>(std::ceil(static_cast<double>(sigma) * 2.57));
    // Both products run left to right in single precision. Writing them as sigma * sigma times a
    // constant may round differently, and the weights would then no longer match in every bit.
    const float a = (sigma * 2.0f) * sigma;
    const float b = (sigma * 6.2831855f) * sigma;
    std::vector<float> destination(source.size(), 0.0f);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float sum = 0.0f;
            float total = 0.0f;
            for (int32_t j = y - radius; j <= y + radius; ++j) {
                for (int32_t i = x - radius; i <= x + radius; ++i) {
                    // The distance uses the unclamped window position, so a position beyond the
                    // edge keeps its own small weight even though it reads an edge cell.
                    const int32_t d = (i - x) * (i - x) + (j - y) * (j - y);
                    const float w = expf(static_cast<float>(-d) / a) / b;
                    total += w;
                    // Positions outside the map read the nearest edge cell. With height 5, row -3
                    // reads row 0 and row 7 reads row 4, so a map smaller than the window still
                    // yields a full set of samples.
                    const int32_t row = std::min(height - 1, std::max(j, 0));
                    const int32_t column = std::min(width - 1, std::max(i, 0));
                    sum += w * source[static_cast<std::size_t>(row) * width + column];
                }
            }
            // `total` was built by the same additions in the same order as `sum`. For a map of
            // ones both hold the same value, and the quotient is exactly 1.
            destination[static_cast<std::size_t>(y) * width + x] = sum / total;
        }
    }
    return destination;
}

// Rows and columns are offsets -2 to 2 around the centre at [2][2]. The element has 1 + 5 + 5 + 5
// + 1 = 17 members and is symmetric both ways, so looking from a cell to its neighbours or from a
// point to the cells it reaches gives the same shape.
constexpr int kElement[5][5] = {
    {0, 0, 1, 0, 0}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {0, 0, 1, 0, 0},
};

// Each cell takes the largest value under the element, with zero as the floor. Positions outside
// the map are skipped, not clamped as in the blur. Source and destination must be separate, or a
// value written early would spread further within the same pass.
std::vector<float> LiteralDilatePass(const std::vector<float>& source, int32_t width,
                                     int32_t height) {
    std::vector<float> destination(source.size());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float m = 0.0f;
            for (int r = 0; r < 5; ++r) {
                for (int c = 0; c < 5; ++c) {
                    const int32_t row = y + r - 2;
                    const int32_t column = x + c - 2;
                    if (kElement[r][c] == 1 && row >= 0 && row < height && column >= 0 &&
                        column < width) {
                        const float v = source[static_cast<std::size_t>(row) * width + column];
                        // The strict comparison from +0 keeps out negatives, NaN and -0, since
                        // none of them is greater than zero. A neighbourhood holding only such
                        // values gives +0, while +infinity passes.
                        if (v > m) {
                            m = v;
                        }
                    }
                }
            }
            destination[static_cast<std::size_t>(y) * width + x] = m;
        }
    }
    return destination;
}

// Starts from the first value, not from zero, so an all-negative map has a negative maximum. A NaN
// in front stays, because no later value compares greater than it; a NaN further on is passed
// over. The map must not be empty, as front() needs an element.
float LiteralMaximum(const std::vector<float>& map) {
    float m = map.front();
    for (const float v : map) {
        if (v > m) {
            m = v;
        }
    }
    return m;
}

/// Compares two maps bit for bit and names the first cell that differs.
void ExpectSameMap(const std::vector<float>& expected, const std::vector<float>& actual,
                   int32_t width, const char* what) {
    // A failed ASSERT in a void helper leaves only this helper, so the calling test goes on with
    // its next check. Comparing the sizes first keeps the loop below within both vectors.
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Comparing bits tells -0 from +0 and lets a NaN match the same NaN, neither of which `==`
        // on floats would do. `width` is divided by only after a mismatch, so a width of 0 with
        // two empty maps is fine.
        if (Bits(expected[i]) != Bits(actual[i])) {
            ADD_FAILURE() << what << ": cell (" << i % width << ", " << i / width << ") is "
                          << actual[i] << " (bits " << std::hex << Bits(actual[i]) << "), expected "
                          << expected[i] << " (bits " << Bits(expected[i]) << ")" << std::dec;
            return;
        }
    }
}

/// Random values, negatives included, with spikes and odd values along all four borders.
std::vector<float> RandomMap(int32_t width, int32_t height, uint32_t seed) {
    // The generator is seeded by the caller, so a failing case can be repeated with the same
    // values.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-4.0f, 60.0f);
    std::vector<float> map(static_cast<std::size_t>(width) * height);
    for (float& v : map) {
        v = value(random);
    }
    // A size such as 5 x 0 has no cells, yet the loop over x below would still run five times and
    // write outside the vector.
    if (map.empty()) {
        return map;
    }
    // The borders get extremes because the blur's clamping reads edge cells many times over, so a
    // wrong clamp shows up clearly. 1e-40f is subnormal in single precision, and the two zeros
    // differ only in their sign bit.
    const float borderValues[] = {1e4f, -50.0f, 1e-40f, -0.0f, 0.0f, 3e3f};
    std::uniform_int_distribution<int> pick(0, 5);
    for (int32_t x = 0; x < width; ++x) {
        if (x % 3 == 0) {
            // Every third column is set on the top and bottom rows. With height 1 both lines
            // address the same cell and the second value stands. The loop over y afterwards also
            // overwrites the left corner of row 0.
            map[x] = borderValues[pick(random)];
            map[static_cast<std::size_t>(height - 1) * width + x] = borderValues[pick(random)];
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        if (y % 2 == 0) {
            map[static_cast<std::size_t>(y) * width] = borderValues[pick(random)];
            map[static_cast<std::size_t>(y) * width + width - 1] = borderValues[pick(random)];
        }
    }
    return map;
}

/// A random map with about one cell in twelve NaN, an infinity or a negative zero.
std::vector<float> RandomMapWithSpecials(int32_t width, int32_t height, uint32_t seed) {
    std::vector<float> map = RandomMap(width, height, seed);
    // A second generator with a changed seed picks the cells, so the picks do not replay the
    // sequence that produced the values in RandomMap.
    std::mt19937 random(seed ^ 0x5eedu);
    const float specials[] = {kNaN, kInf, -kInf, -0.0f};
    for (float& v : map) {
        if (random() % 12 == 0) {
            v = specials[random() % 4];
        }
    }
    return map;
}

/// The map that the reduced copy gives in `mode`, read literally.
std::vector<float> LiteralMapOf(ZOKPixelImage* reduced, int32_t mode) {
    // Starting from the reduced image that the code under test produced confines the comparison to
    // the step from pixels to map; the reduction itself is taken as given. Mode 0 means luminance
    // and any other value the largest channel. Cells are appended row by row, the same layout as
    // the map.
    int32_t width = 0, height = 0;
    reduced->GetSize(width, height);
    std::vector<float> map;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float* p = PixelAt(reduced, x, y);
            map.push_back(mode == 0 ? LiteralLuminance(p[0], p[1], p[2])
                                    : LiteralLargestChannel(p[0], p[1], p[2]));
        }
    }
    return map;
}

ImageRef VariedImage(int32_t width, int32_t height, int32_t channels) {
    // Colours depend on x and y alone, so images of three and four channels share the same first
    // three. The largest channel changes over the image: pixel (1, 0) is (0.7, 0, 1.25) with blue
    // on top, while (0, 5) is (0.4, 1.85, 0.95) with green on top.
    return MakeImage(width, height, channels, [](int32_t x, int32_t y) -> Rgb {
        return {0.1f * static_cast<float>((x * 7 + y * 3) % 11), 0.37f * static_cast<float>(y),
                1.0f + 0.25f * static_cast<float>(x % 4) - 0.01f * static_cast<float>(y)};
    });
}

// --- Intake ----------------------------------------------------------------------------------

TEST(ImageIntake, InMemoryImageWinsOverThePath) {
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string otherFile = temp.File("other.pfm");
    ImageRef other = MakeUniformImage(8, 8, 3, {5.0f, 5.0f, 5.0f});
    ASSERT_EQ(other->WriteToFile("PFM", otherFile.c_str()), 0);

    // One path cannot be loaded and the other holds a readable 8 x 8 image. Had the path been
    // used, the first would fail and the second would give a map of another size than the 3 x 2
    // expected below.
    for (const std::string& path : {std::string("/nonexistent/zok/any.exr"), otherFile}) {
        SCOPED_TRACE("path " + path);
        ImageRef image = VariedImage(12, 8, 3);
        ZOKVisHDRILightProcessingImpl impl;
        ZOKVisHDRILightResult result;
        zok_test::CerrCapture errors;
        EXPECT_EQ(impl.PrepareDetectionMap(image.get(), path.c_str(), result), 0);
        EXPECT_EQ(errors.Take(), "");
        EXPECT_STREQ(impl.sourceName.ConvertToChar(), "<memory>");
        EXPECT_EQ(impl.sourceImage, image.get());
        // The reduction factor is left at its default here; 12 x 8 reduced to 3 x 2 pins that
        // default to 4.
        EXPECT_EQ(impl.mapWidth, 3);
        EXPECT_EQ(impl.mapHeight, 2);
        // One reference belongs to the test's ImageRef and one to `impl`. ResetToDefaults has to
        // give back exactly its own, which leaves the caller's image alive with a count of 1.
        EXPECT_EQ(image->GetReferenceCount(), 2);
        impl.ResetToDefaults();
        EXPECT_EQ(image->GetReferenceCount(), 1);
    }
}

TEST(ImageIntake, FileSourceIsNamedByItsPath) {
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string path = temp.File("source.pfm");
    ImageRef written = VariedImage(12, 8, 3);
    ASSERT_EQ(written->WriteToFile("PFM", path.c_str()), 0);

    ZOKVisHDRILightProcessingImpl impl;
    ZOKVisHDRILightResult result;
    // ASSERT is used for the call and for the pointers below because the later lines dereference
    // them; going on after a failure would crash the test program.
    ASSERT_EQ(impl.PrepareDetectionMap(nullptr, path.c_str(), result), 0);
    EXPECT_EQ(impl.sourceName.ConvertToChar(), path);
    ASSERT_NE(impl.sourceImage, nullptr);
    EXPECT_EQ(impl.sourceImage->GetReferenceCount(), 1) << "the loader keeps no reference";
    ASSERT_NE(impl.reducedImage, nullptr);
    EXPECT_EQ(impl.reducedImage->GetReferenceCount(), 1);
    EXPECT_EQ(impl.mapWidth, 3);
    EXPECT_EQ(impl.mapHeight, 2);
    // PFM stores single-precision floats, so the pixels must survive the round trip in every bit.
    // The length is 12 x 8 pixels of three floats, 288 values in all.
    EXPECT_EQ(0, std::memcmp(impl.sourceImage->GetPixelData(), written->GetPixelData(),
                             12 * 8 * 3 * sizeof(float)));
}

TEST(ImageIntake, UnloadablePathFailsSilently) {
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string garbage = temp.File("garbage.hdr");
    {
        std::FILE* file = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The header is well formed but announces 99999999 x 99999999 pixels, about 10^16, with no
        // data behind it. Loading has to fail on the size or on the missing pixels, not on an
        // unknown format.
        std::fputs("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999999 +X 99999999\n", file);
        std::fclose(file);
    }
    const std::string paths[] = {"/nonexistent/zok/missing.exr", "", temp.path(), garbage};
    for (const std::string& path : paths) {
        SCOPED_TRACE("path \"" + path + "\"");
        ZOKVisHDRILightProcessingImpl impl;
        ZOKVisHDRILightResult result;
        // A marker value: a failed intake must leave the result as it was. This differs from an
        // image that loads but yields an empty map, where the maximum is set to 0.
        result.mapMaximum = 42.0f;
        zok_test::CerrCapture errors;
        EXPECT_EQ(impl.PrepareDetectionMap(nullptr, path.c_str(), result), E_FAIL);
        EXPECT_EQ(errors.Take(), "");
        EXPECT_EQ(impl.sourceName.GetLengthInChar(), 0);
        EXPECT_EQ(impl.sourceImage, nullptr);
        EXPECT_EQ(impl.reducedImage, nullptr);
        EXPECT_TRUE(impl.rawMap.empty());
        EXPECT_TRUE(impl.filteredMap.empty());
        EXPECT_EQ(Bits(result.mapMaximum), Bits(42.0f));

        // The loader is also called directly with a named string, because it changes its argument:
        // after a failure the path is empty. A caller that still needs the path must keep its own
        // copy.
        ZOKUnicodeString loaderPath(path.c_str());
        EXPECT_EQ(impl.LoadImageFromFile(loaderPath), E_FAIL);
        EXPECT_EQ(loaderPath.GetLengthInChar(), 0) << "the loader empties the path it failed on";
    }
}

TEST(ImageIntake, AttachingNothingChangesNothing) {
    ZOKVisHDRILightProcessingImpl impl;
    // These values deliberately do not belong together (7 x 3 against two cells), so any reset or
    // recalculation before the null check would show in at least one of them.
    impl.sourceName = "kept";
    impl.mapWidth = 7;
    impl.mapHeight = 3;
    impl.rawMap = {1.0f, 2.0f};
    zok_test::CerrCapture errors;
    EXPECT_EQ(impl.AttachImage(nullptr), E_FAIL);
    EXPECT_EQ(errors.Take(), "Invalid path for image!\n");
    EXPECT_STREQ(impl.sourceName.ConvertToChar(), "kept");
    EXPECT_EQ(impl.sourceImage, nullptr);
    EXPECT_EQ(impl.reducedImage, nullptr);
    EXPECT_EQ(impl.mapWidth, 7);
    EXPECT_EQ(impl.mapHeight, 3);
    EXPECT_EQ(impl.rawMap, (std::vector<float>{1.0f, 2.0f}));
}

// --- The map ---------------------------------------------------------------------------------

TEST(DetectionMap, SizeTruncatesTheDivision) {
    // Width and height are divided separately and the remainder is dropped: 1023 / 4 = 255 and 511
    // / 4 = 127. A side shorter than the factor becomes 0, so 3 x 10 by 4 gives a 0 x 2 map with
    // no cells, although the reduced image object still exists.
    struct Case {
        int32_t width, height, factor, mapWidth, mapHeight;
    };
    const Case cases[] = {
        {1023, 511, 4, 255, 127}, {1000, 500, 4, 250, 125}, {1023, 511, 1, 1023, 511},
        {3, 10, 4, 0, 2},         {10, 3, 4, 2, 0},         {7, 7, 3, 2, 2},
        {5, 5, 5, 1, 1},          {1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " by " << c.factor);
        ImageRef image(ZOKPixelImage::Create(c.width, c.height, ZOKPixelImage::kFormatRGBFloat));
        ZOKVisHDRILightProcessingImpl impl;
        impl.reductionFactor = c.factor;
        EXPECT_EQ(impl.AttachImage(image.get()), 0);
        EXPECT_EQ(impl.sourceImage, image.get());
        ASSERT_NE(impl.reducedImage, nullptr);
        // Starting at -1 separates a size that was reported as 0 from one that was never written.
        int32_t reducedWidth = -1, reducedHeight = -1;
        impl.reducedImage->GetSize(reducedWidth, reducedHeight);
        EXPECT_EQ(reducedWidth, c.mapWidth);
        EXPECT_EQ(reducedHeight, c.mapHeight);
        EXPECT_EQ(impl.mapWidth, c.mapWidth);
        EXPECT_EQ(impl.mapHeight, c.mapHeight);
        EXPECT_EQ(impl.rawMap.size(), static_cast<std::size_t>(c.mapWidth) * c.mapHeight);
    }
}

TEST(DetectionMap, ValuePerModeBitForBit) {
    struct Case {
        Rgb pixel;
        int32_t mode;
        float expected;
    };
    // The luminance row adds the green and red products before the blue one, 1.761 + 0.0598 +
    // 0.171 = 1.9918, and the grouping matters because the check is on bits. Modes 2 and -1 show
    // that each value tried other than 0 selects the largest channel. For (-1, 0, -0) the first
    // comparison takes 0 and the second, 0 > -0, is false, so -0 comes out.
    const Case cases[] = {
        {{0.2f, 3.0f, 1.5f}, 0, (0.587f * 3.0f + 0.299f * 0.2f) + 0.114f * 1.5f},
        {{0.2f, 3.0f, 1.5f}, 1, 3.0f},
        {{0.2f, 3.0f, 1.5f}, 2, 3.0f},
        {{0.2f, 3.0f, 1.5f}, -1, 3.0f},
        {{1.0f, 1.0f, 1.0f}, 0, 1.0f},
        {{3.0f, 2.0f, 1.0f}, 1, 3.0f},
        {{1.0f, 2.0f, 3.0f}, 1, 3.0f},
        // The two comparisons decide where NaN and signed zeros land.
        {{kNaN, 1.0f, 0.5f}, 1, 1.0f},
        {{-0.0f, 0.0f, -1.0f}, 1, 0.0f},
        {{-1.0f, 0.0f, -0.0f}, 1, -0.0f},
        {{1.0f, kNaN, 0.5f}, 1, 0.5f},
        {{2.0f, 1.0f, kNaN}, 1, kNaN},
        {{-0.0f, 0.0f, -0.0f}, 1, -0.0f},
        {{0.0f, -0.0f, 0.0f}, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel (" << c.pixel.r << ", " << c.pixel.g << ", "
                                        << c.pixel.b << "), mode " << c.mode);
        ImageRef image = MakeUniformImage(1, 1, 3, c.pixel);
        ZOKVisHDRILightProcessingImpl impl;
        // With the default factor a 1 x 1 image would shrink to nothing. Factor 1 keeps the single
        // pixel, so the map's only cell is the value of the mode.
        impl.reductionFactor = 1;
        impl.mode = c.mode;
        ASSERT_EQ(impl.AttachImage(image.get()), 0);
        ASSERT_EQ(impl.rawMap.size(), 1u);
        EXPECT_EQ(Bits(impl.rawMap[0]), Bits(c.expected))
            << "got " << impl.rawMap[0] << ", expected " << c.expected;
    }
}

TEST(DetectionMap, ComesFromTheReducedCopyRowByRow) {
    for (const int32_t factor : {1, 2, 3}) {
        for (const int32_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << ", mode " << mode);
            // 13 x 7 divides evenly by neither 2 nor 3, and the sides differ, so both dropped
            // remainders and swapped rows and columns would be noticed: the maps are 13 x 7, 6 x 3
            // and 4 x 2.
            ImageRef image = VariedImage(13, 7, 3);
            ZOKVisHDRILightProcessingImpl impl;
            impl.reductionFactor = factor;
            impl.mode = mode;
            ASSERT_EQ(impl.AttachImage(image.get()), 0);
            ASSERT_NE(impl.reducedImage, nullptr);
            ExpectSameMap(LiteralMapOf(impl.reducedImage, mode), impl.rawMap, impl.mapWidth,
                          "raw map");
        }
    }
}

TEST(DetectionMap, FourthChannelIsNeverRead) {
    ImageRef rgb = VariedImage(8, 6, 3);
    for (const int32_t factor : {1, 2}) {
        for (const int32_t mode : {0, 1}) {
            // The three-channel image provides the reference, one for each factor and mode. Factor
            // 2 also covers the reduction, where a wrong channel stride would mix the fourth value
            // into the colours; a NaN or 1e30 there could hardly go unnoticed.
            ZOKVisHDRILightProcessingImpl reference;
            reference.reductionFactor = factor;
            reference.mode = mode;
            ASSERT_EQ(reference.AttachImage(rgb.get()), 0);
            for (const float alpha : {0.0f, 1.0f, -5.0f, 1e30f, kNaN}) {
                SCOPED_TRACE(testing::Message()
                             << "factor " << factor << ", mode " << mode << ", alpha " << alpha);
                ImageRef rgba = VariedImage(8, 6, 4);
                for (int32_t y = 0; y < 6; ++y) {
                    for (int32_t x = 0; x < 8; ++x) {
                        // The fourth channel has to be set before AttachImage, which builds the
                        // reduced copy and the map during the call.
                        PixelAt(rgba.get(), x, y)[3] = alpha;
                    }
                }
                ZOKVisHDRILightProcessingImpl impl;
                impl.reductionFactor = factor;
                impl.mode = mode;
                ASSERT_EQ(impl.AttachImage(rgba.get()), 0);
                ExpectSameMap(reference.rawMap, impl.rawMap, impl.mapWidth, "raw map");
            }
        }
    }
}

// Attaching still succeeds when the image gives no reduced copy. The map is emptied but the old
// width and height stay, so after this outcome mapWidth x mapHeight (here 36) does not describe
// rawMap. Code that follows must look at the map's own size.
TEST(DetectionMap, MissingReducedCopyLeavesTheMapEmpty) {
    ImageRef model = VariedImage(16, 8, 3);
    ImageRef source(StandInImage::CopyOf(*model.get(), StandInImage::Refuse::kReduced));
    ZOKVisHDRILightProcessingImpl impl;
    impl.mapWidth = 9;
    impl.mapHeight = 4;
    EXPECT_EQ(impl.AttachImage(source.get()), 0);
    EXPECT_EQ(impl.sourceImage, source.get());
    EXPECT_EQ(impl.reducedImage, nullptr);
    EXPECT_TRUE(impl.rawMap.empty());
    EXPECT_EQ(impl.mapWidth, 9);
    EXPECT_EQ(impl.mapHeight, 4);
}

// --- Blur ------------------------------------------------------------------------------------

/// Every form of the blur and the member the stage calls, each on its own.
struct NamedBlur {
    const char* name;
    std::function<void(const std::vector<float>&, std::vector<float>&, const BlurSettings&)> blur;
};

// The last entry holds a reference to `impl`, so the object must outlive the returned list. The
// tests below create it first and keep it for the whole test.
std::vector<NamedBlur> AllBlurs(ZOKVisHDRILightProcessingImpl& impl) {
    return {
        {"plain", GaussianBlurPlain},
        {"weights once", GaussianBlurWeightsOnce},
        {"simd", GaussianBlurSimd},
        {"member",
         [&impl](const std::vector<float>& source, std::vector<float>& destination,
                 const BlurSettings& settings) {
             impl.GaussianBlur(source, destination, settings);
         }},
    };
}

// Ties the plain form to the literal oracle; the next test but one then ties the other forms to
// the plain one. In 3 x 2 and 1 x 1 with radius 13 the window reaches past every edge, so the
// result there depends on the clamping.
TEST(GaussianBlur, PlainIsTheEdgeClampedNormalisedWindowSum) {
    struct Case {
        int32_t width, height;
        float sigma;
    };
    const Case cases[] = {{7, 5, 5.0f},  {3, 2, 5.0f}, {1, 1, 5.0f}, {1, 9, 5.0f},
                          {9, 6, 1.0f},  {9, 6, 2.0f}, {6, 9, 0.5f}, {30, 2, 5.0f},
                          {8, 7, 0.35f}, {8, 7, 1.3f}, {8, 7, 5.5f}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", sigma " << c.sigma);
        const std::vector<float> map = RandomMap(c.width, c.height, seed++);
        std::vector<float> plain;
        GaussianBlurPlain(map, plain, {c.sigma, c.width, c.height});
        ExpectSameMap(LiteralBlur(map, c.sigma, c.width, c.height), plain, c.width, "plain blur");
    }
}

TEST(GaussianBlur, WeightsFollowTheFormula) {
    // b cancels out of sum / total except in the last bits, so the weights are held to the
    // formula on their own; 0.35, 1.3 and 5.5 are values for which the two orders of b's
    // products differ.
    for (const float sigma : {5.0f, 0.35f, 1.3f, 5.5f}) {
        const float a = (sigma * 2.0f) * sigma;
        const float b = (sigma * 6.2831855f) * sigma;
        const int32_t radius = BlurRadius(sigma);
        // The farthest window cell is a corner, `radius` away in both directions, so squared
        // distances end at 2 x radius x radius: 338 for sigma 5.
        for (int32_t d = 0; d <= 2 * radius * radius; ++d) {
            const float expected = expf(static_cast<float>(-d) / a) / b;
            EXPECT_EQ(Bits(BlurWeight(d, sigma)), Bits(expected))
                << "sigma " << sigma << ", squared distance " << d;
        }
    }
    EXPECT_EQ(BlurRadius(5.0f), 13);
}

TEST(GaussianBlur, EveryFormAgreesWithPlainBitForBit) {
    struct Case {
        int32_t width, height;
        float sigma;
    };
    // With sigma 5 the window is 27 cells wide. A width of 27 leaves one column whose window fits
    // without clamping, 28 leaves two, and 13 leaves none. The sizes with a zero side must yield
    // an empty result without reading anything.
    const Case cases[] = {
        {40, 30, 5.0f}, {30, 40, 5.0f}, {27, 27, 5.0f},   {28, 13, 5.0f}, {13, 28, 5.0f},
        {64, 3, 5.0f},  {3, 64, 5.0f},  {3, 2, 5.0f},     {2, 3, 5.0f},   {1, 1, 5.0f},
        {1, 40, 5.0f},  {40, 1, 5.0f},  {0, 0, 5.0f},     {0, 5, 5.0f},   {5, 0, 5.0f},
        {131, 7, 5.0f}, {100, 9, 5.0f}, {33, 17, 1.0f},   {17, 33, 2.0f}, {9, 4, 0.5f},
        {20, 11, 3.3f}, {71, 5, 1.0f},  {255, 127, 5.0f},
    };
    ZOKVisHDRILightProcessingImpl impl;
    uint32_t seed = 100;
    for (const Case& c : cases) {
        const std::vector<float> map = RandomMap(c.width, c.height, seed++);
        const BlurSettings settings{c.sigma, c.width, c.height};
        std::vector<float> plain;
        GaussianBlurPlain(map, plain, settings);
        for (const NamedBlur& named : AllBlurs(impl)) {
            SCOPED_TRACE(testing::Message() << named.name << ", " << c.width << " x " << c.height
                                            << ", sigma " << c.sigma);
            // The destination starts with the wrong size and stale values, so a form that fails to
            // resize it, or adds to what is there, cannot match.
            std::vector<float> blurred(5, 7.0f);
            named.blur(map, blurred, settings);
            ExpectSameMap(plain, blurred, c.width, "blurred");
        }
    }
}

// Each sample is weight x 1, so the weighted sum and the sum of weights go through the same
// roundings and divide to exactly 1. A form that adds up its weights in another order than its
// samples could miss by a last bit.
TEST(GaussianBlur, ConstantOneStaysExactlyOne) {
    ZOKVisHDRILightProcessingImpl impl;
    for (const NamedBlur& named : AllBlurs(impl)) {
        for (const auto& [width, height] : {std::pair{40, 30}, std::pair{3, 2}, std::pair{1, 1},
                                            std::pair{1, 40}, std::pair{27, 27}}) {
            SCOPED_TRACE(testing::Message() << named.name << ", " << width << " x " << height);
            const std::vector<float> ones(static_cast<std::size_t>(width) * height, 1.0f);
            std::vector<float> blurred;
            named.blur(ones, blurred, {5.0f, width, height});
            ExpectSameMap(ones, blurred, width, "blurred ones");
        }
    }
}

TEST(GaussianBlur, SinglePointSpreadsOverTheWindowOnly) {
    struct Case {
        float sigma;
        int32_t radius;
    };
    // sigma x 2.57 is just above 5 in double but rounds to 5 in single precision.
    const float justAboveFive = std::bit_cast<float>(0x3ff906fau);
    // The radius is written out instead of taken from BlurRadius, so this test also holds that
    // function to account. The last case needs the product in double: rounded to single it would
    // give radius 5 instead of 6.
    const Case cases[] = {{5.0f, 13}, {1.0f, 3}, {2.0f, 6}, {0.5f, 2}, {justAboveFive, 6}};
    ZOKVisHDRILightProcessingImpl impl;
    for (const NamedBlur& named : AllBlurs(impl)) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << named.name << ", sigma " << c.sigma);
            // The map leaves room on all sides of the window: 6 columns left, 4 right, 3 rows
            // above and 4 below. For sigma 5 it is 37 x 34 with the point at (19, 16). The point
            // is never an edge cell, so clamping cannot repeat it.
            const int32_t width = 2 * c.radius + 11;
            const int32_t height = 2 * c.radius + 8;
            const int32_t px = c.radius + 6, py = c.radius + 3;
            std::vector<float> map(static_cast<std::size_t>(width) * height, 0.0f);
            map[static_cast<std::size_t>(py) * width + px] = 1.0f;
            std::vector<float> blurred;
            named.blur(map, blurred, {c.sigma, width, height});
            ASSERT_EQ(blurred.size(), map.size());
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const float v = blurred[static_cast<std::size_t>(y) * width + x];
                    // The window is a square, not a disc: its corners count as inside. Even there
                    // the weight for sigma 5 is exp(-338 / 50) over b, small but above zero.
                    const bool inside =
                        std::abs(x - px) <= c.radius && std::abs(y - py) <= c.radius;
                    if (inside) {
                        EXPECT_GT(v, 0.0f) << "cell (" << x << ", " << y << ")";
                    } else {
                        // Outside the window only zeros are summed, so the result must be +0
                        // exactly; a tiny remainder or a -0 fails.
                        EXPECT_EQ(Bits(v), 0u) << "cell (" << x << ", " << y << ") is " << v;
                    }
                }
            }
        }
    }
}

TEST(GaussianBlur, OneByOneKeepsItsValue) {
    ZOKVisHDRILightProcessingImpl impl;
    for (const NamedBlur& named : AllBlurs(impl)) {
        for (const float value : {2.5f, -3.75f, 1e-3f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << named.name << ", value " << value);
            std::vector<float> blurred;
            named.blur({value}, blurred, {5.0f, 1, 1});
            ASSERT_EQ(blurred.size(), 1u);
            // All 27 x 27 samples read the same cell. Rounding in value x weight differs from
            // rounding in the weights alone, so the result may be off in the last bits, and a
            // relative tolerance of 1e-5 replaces the bit comparison.
            EXPECT_NEAR(blurred[0], value, std::abs(value) * 1e-5f);
        }
    }
}

TEST(GaussianBlur, DestinationTakesTheSourceSize) {
    ZOKVisHDRILightProcessingImpl impl;
    const std::vector<float> map = RandomMap(6, 4, 7);
    for (const NamedBlur& named : AllBlurs(impl)) {
        // The source has 24 cells, so the destination must grow from 0 and 3 and shrink from 1000.
        // ExpectSameMap checks the size before the values.
        for (const std::size_t before : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << named.name << ", destination of " << before);
            std::vector<float> blurred(before, 7.0f);
            named.blur(map, blurred, {5.0f, 6, 4});
            ExpectSameMap(LiteralBlur(map, 5.0f, 6, 4), blurred, 6, "blurred");
        }
    }
}

// --- Dilation --------------------------------------------------------------------------------

TEST(DilatePass, SinglePointGivesTheElement) {
    constexpr int32_t kWidth = 37, kHeight = 7;
    // The points cover the corners, the edges, places one or two cells from an edge, and the
    // interior. At corner (0, 0) the element is cut down to 7 cells.
    const std::pair<int32_t, int32_t> points[] = {{4, 3},  {0, 0},  {36, 6}, {36, 0}, {0, 6},
                                                  {1, 3},  {35, 3}, {4, 0},  {4, 6},  {36, 3},
                                                  {16, 3}, {17, 2}, {31, 4}, {2, 1},  {34, 5}};
    ZOKVisHDRILightProcessingImpl impl;
    for (const auto& [px, py] : points) {
        SCOPED_TRACE(testing::Message() << "point (" << px << ", " << py << ")");
        std::vector<float> map(kWidth * kHeight, 0.0f);
        map[py * kWidth + px] = 1.0f;
        // The destination already has the map's size, as DilatePass is given it here; 9 marks
        // cells the pass did not write.
        std::vector<float> dilated(kWidth * kHeight, 9.0f);
        impl.DilatePass(map, dilated, kWidth, kHeight);
        int ones = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Cell (x, y) looks at source row y + r - 2, so the point's row is met at r = py -
                // y + 2, and likewise for columns. For the point (16, 3), cell (14, 3) has dr 2
                // and dc 4, a member, while cell (14, 1) has dr 4 and dc 4, which is not.
                const int dr = py - y + 2, dc = px - x + 2;
                const bool member = dr >= 0 && dr < 5 && dc >= 0 && dc < 5 && kElement[dr][dc];
                const float v = dilated[y * kWidth + x];
                EXPECT_EQ(Bits(v), Bits(member ? 1.0f : 0.0f))
                    << "cell (" << x << ", " << y << ") is " << v;
                ones += member ? 1 : 0;
            }
        }
        // Only checked for a point at least two cells from every edge, where the whole element
        // fits: rows 1 to 5 of the 7.
        if (px == 16 && py == 3) {
            EXPECT_EQ(ones, 17);
        }
    }
}

TEST(DilatePass, NeverNegativeAndNeverNaN) {
    struct Case {
        const char* name;
        float everywhere;
        float atCentre;
        float expected;
    };
    const Case cases[] = {
        {"all -1", -1.0f, -1.0f, 0.0f},        {"all -inf", -kInf, -kInf, 0.0f},
        {"all NaN", kNaN, kNaN, 0.0f},         {"NaN among 0.5", 0.5f, kNaN, 0.5f},
        {"-0 everywhere", -0.0f, -0.0f, 0.0f},
    };
    ZOKVisHDRILightProcessingImpl impl;
    for (const auto& [width, height] : {std::pair{6, 5}, std::pair{40, 9}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << width << " x " << height);
            std::vector<float> map(static_cast<std::size_t>(width) * height, c.everywhere);
            // In the 6 x 5 map this is the same cell as the centre set below, (3, 2). In the 40 x
            // 9 map the centre is (20, 4), so two separate cells get the value.
            map[2 * width + 3] = c.atCentre;
            map[static_cast<std::size_t>(height / 2) * width + width / 2] = c.atCentre;
            std::vector<float> dilated(map.size(), 9.0f);
            impl.DilatePass(map, dilated, width, height);
            // Every cell expects the same value, even around the NaN, because each still has a 0.5
            // under its element. The bit comparison also requires +0 where the input was -0.
            ExpectSameMap(std::vector<float>(map.size(), c.expected), dilated, width, "dilated");
        }
    }
}

// Sizes below 5 leave no cell with a complete element, and the others mix edge and interior cells.
// The special values put NaN and both infinities next to ordinary numbers, where the order of a
// comparison decides whether a NaN is dropped.
TEST(DilatePass, MemberAndPlainTakeTheElementMaximumAboveZero) {
    ZOKVisHDRILightProcessingImpl impl;
    const std::pair<int32_t, int32_t> sizes[] = {{23, 17}, {17, 23}, {1, 1}, {1, 9},  {9, 1},
                                                 {3, 2},   {5, 5},   {6, 6}, {67, 9}, {131, 5}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const std::vector<float> map = RandomMapWithSpecials(width, height, 11 + width);
        const std::vector<float> expected = LiteralDilatePass(map, width, height);
        std::vector<float> dilated(map.size(), 9.0f);
        impl.DilatePass(map, dilated, width, height);
        ExpectSameMap(expected, dilated, width, "dilated");
        std::vector<float> plain(map.size(), 9.0f);
        DilatePassPlain(map, plain, width, height);
        ExpectSameMap(expected, plain, width, "dilated by the plain form");
    }
}

TEST(DilateMap, PassesRepeatThePass) {
    constexpr int32_t kWidth = 23, kHeight = 17;
    const std::vector<float> map = RandomMapWithSpecials(kWidth, kHeight, 5);
    // Zero and negative counts leave the map as it is, negatives and NaN included; the floor at
    // zero comes only with the first pass. DilateMap works in place, so its result must end up in
    // the caller's vector after odd and even counts alike.
    for (const int32_t passes : {-3, 0, 1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << passes << " passes");
        std::vector<float> expected = map;
        for (int32_t i = 0; i < passes; ++i) {
            expected = LiteralDilatePass(expected, kWidth, kHeight);
        }
        ZOKVisHDRILightProcessingImpl impl;
        impl.dilationPasses = passes;
        std::vector<float> dilated = map;
        impl.DilateMap(dilated, kWidth, kHeight);
        ExpectSameMap(expected, dilated, kWidth, "dilated map");
    }
}

// --- The whole stage and its maximum ---------------------------------------------------------

TEST(PrepareDetectionMap, FiltersFollowTheFlags) {
    struct Case {
        uint8_t blur, dilate;
        int32_t passes;
    };
    // Any non-zero flag switches a filter on, as 7 and 9 show. The pass count matters only when
    // dilation is enabled, and enabled dilation with 0 passes returns the blurred map unchanged.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}, {1, 1, 1}, {1, 1, 0}, {7, 9, 3}};
    ImageRef image = MakeImage(48, 32, 3, [](int32_t x, int32_t y) -> Rgb {
        if (x == 30 && y == 10) {
            return {50.0f, 40.0f, 30.0f};
        }
        return {0.01f * static_cast<float>(x), 0.02f * static_cast<float>(y % 9), -0.05f};
    });
    for (const Case& c : cases) {
        // The flags are converted to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "blur " << int{c.blur} << ", dilate " << int{c.dilate}
                                        << ", " << c.passes << " passes");
        ZOKVisHDRILightProcessingImpl impl;
        impl.reductionFactor = 2;
        impl.blurEnabled = c.blur;
        impl.dilateEnabled = c.dilate;
        impl.dilationPasses = c.passes;
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.PrepareDetectionMap(image.get(), "", result), 0);
        ASSERT_EQ(impl.mapWidth, 24);
        ASSERT_EQ(impl.mapHeight, 16);

        const std::vector<float> raw = LiteralMapOf(impl.reducedImage, 0);
        // rawMap must still hold the unfiltered values after the stage has run; the filtered ones
        // belong in filteredMap.
        ExpectSameMap(raw, impl.rawMap, 24, "raw map after the filters");
        // The blur runs before the dilation, and the two do not commute, so the order is part of
        // the expectation. Sigma is never set here, which holds its default to 5.
        std::vector<float> expected = c.blur ? LiteralBlur(raw, 5.0f, 24, 16) : raw;
        if (c.dilate) {
            for (int32_t i = 0; i < c.passes; ++i) {
                expected = LiteralDilatePass(expected, 24, 16);
            }
        }
        ExpectSameMap(expected, impl.filteredMap, 24, "filtered map");
        // The maximum belongs to the filtered map, so a blurred bright pixel counts with its
        // spread-out value and not with its original one.
        EXPECT_EQ(Bits(result.mapMaximum), Bits(LiteralMaximum(expected)));
    }
}

TEST(MapMaximum, StartsFromTheFirstValue) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float expected;
    };
    const Case cases[] = {
        {"plain", {2.0f, 7.0f, 7.0f, 3.0f}, 7.0f},
        {"all negative", {-3.0f, -1.0f, -2.0f, -4.0f}, -1.0f},
        {"NaN first", {kNaN, 1.0f, 5.0f, 2.0f}, kNaN},
        {"NaN later", {1.0f, kNaN, 5.0f, 2.0f}, 5.0f},
        {"NaN last", {1.0f, 5.0f, 2.0f, kNaN}, 5.0f},
        {"infinities", {-kInf, -5.0f, -kInf, -6.0f}, -5.0f},
        {"single", {-0.0f}, -0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Grey pixels in the largest-channel mode give the map exactly these values.
        const int32_t width = static_cast<int32_t>(c.values.size());
        ImageRef image = MakeImage(width, 1, 3, [&c](int32_t x, int32_t) -> Rgb {
            const float v = c.values[x];
            return {v, v, v};
        });
        ZOKVisHDRILightProcessingImpl impl;
        impl.reductionFactor = 1;
        impl.mode = 1;
        // Both filters have to be off. Dilation would turn the negative and NaN cells into values
        // of at least zero, and a blur would spread NaN and the infinities over the whole row.
        impl.blurEnabled = 0;
        impl.dilateEnabled = 0;
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.PrepareDetectionMap(image.get(), "", result), 0);
        ExpectSameMap(c.values, impl.filteredMap, width, "filtered map");
        EXPECT_EQ(Bits(result.mapMaximum), Bits(c.expected))
            << "got " << result.mapMaximum << ", expected " << c.expected;
    }
}

TEST(PrepareDetectionMap, EmptyMapGivesMaximumZero) {
    // These references must stay in scope while the cases run, because each Case stores only a
    // plain pointer.
    ImageRef wide = VariedImage(16, 8, 3);
    ImageRef refusesReduction(StandInImage::CopyOf(*wide.get(), StandInImage::Refuse::kReduced));
    ImageRef narrow = VariedImage(3, 10, 3);
    ImageRef low = VariedImage(10, 3, 4);
    ImageRef empty(ZOKPixelImage::Create(0, 0, ZOKPixelImage::kFormatRGBFloat));
    struct Case {
        const char* name;
        ZOKPixelImage* image;
    };
    // Four ways to an empty map: no reduced copy at all, 3 x 10 by 4 giving 0 x 2, 10 x 3 giving 2
    // x 0, and an image of 0 x 0. In each the stage still succeeds.
    const Case cases[] = {{"no reduced copy", refusesReduction.get()},
                          {"narrower than the factor", narrow.get()},
                          {"lower than the factor", low.get()},
                          {"no pixels", empty.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZOKVisHDRILightProcessingImpl impl;
        impl.mapWidth = 5;  // as a previous extraction may have left them
        impl.mapHeight = 5;
        ZOKVisHDRILightResult result;
        result.mapMaximum = 42.0f;
        // Without a reduced copy the width and height stay at 5 x 5 while the map has no cells, so
        // the stage must go by the map and not by the 25 cells the size suggests. The maximum
        // becomes 0, replacing the 42, without reading a first value.
        ASSERT_EQ(impl.PrepareDetectionMap(c.image, "", result), 0);
        EXPECT_TRUE(impl.rawMap.empty());
        EXPECT_TRUE(impl.filteredMap.empty());
        EXPECT_EQ(Bits(result.mapMaximum), Bits(0.0f));
    }
}

}  // namespace

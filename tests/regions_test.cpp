// Region segmentation: the contour walk, region growing, discovery, ranking and restoration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/candidate_mask.h"
#include "core/light_region.h"
#include "core/packed_pixel.h"
#include "regions/contour.h"
#include "regions/region_growing.h"
#include "regions/region_ranking.h"
#include "test_support.h"
#include "util/luminance.h"

namespace {

using zok_test::Bits;
using zok_test::HandOver;
using zok_test::ImageRef;
using zok_test::MakeImage;
using zok_test::PixelAt;
using zok_test::Rgb;

/// A candidate mask with its size.
struct Mask {
    int32_t width = 0;
    int32_t height = 0;
    // One byte per pixel, row after row: the pixel at (row, column) is at row * width + column.
    std::vector<uint8_t> bytes;
};

/// The mask drawn as rows of text (see zok_test::MaskFromRows).
Mask MaskOfRows(const std::vector<std::string>& rows) {
    // The width is taken from the first row, so the rows are expected to be equally long. An empty
    // list gives a 0 x 0 mask.
    return {rows.empty() ? 0 : static_cast<int32_t>(rows.front().size()),
            static_cast<int32_t>(rows.size()), zok_test::MaskFromRows(rows)};
}

// Row first, as in PackPixel. MakeImage's callbacks, PixelAt and GrowRegion take the column first,
// so the order has to be turned at those calls.
struct Pos {
    int32_t row;
    int32_t column;
};

// Keeps order and repeats, since contours and pixel lists are compared as sequences and not as
// sets.
std::vector<PackedPixel> Packed(const std::vector<Pos>& positions) {
    std::vector<PackedPixel> packed;
    for (const Pos& p : positions) {
        packed.push_back(PackPixel(p.row, p.column));
    }
    return packed;
}

// Turns positions into text such as "(1,1) (2,1)", so that a failed comparison prints rows and
// columns instead of packed integers.
std::string Describe(const std::vector<PackedPixel>& positions) {
    std::ostringstream text;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        text << (i == 0 ? "" : " ") << "(" << PackedRow(positions[i]) << ","
             << PackedColumn(positions[i]) << ")";
    }
    return text.str();
}

// Contour walk

struct ContourCase {
    const char* name;
    std::vector<std::string> rows;
    // In the cases below this is the first candidate in row-major order.
    Pos seed;
    // The expected walk entry by entry. A position passed twice is listed twice, and both entries
    // count in the centroid.
    std::vector<Pos> contour;
};

void ExpectContour(const ContourCase& c) {
    SCOPED_TRACE(c.name);
    const Mask mask = MaskOfRows(c.rows);
    // Grow() below runs the walk and then the growth on one mask, so a byte changed by the walk
    // would change the region.
    const std::vector<uint8_t> before = mask.bytes;
    // The array comes in dirty: the walk must empty it before it records.
    std::vector<PackedPixel> contour = {PackPixel(7, 7), PackPixel(8, 8), PackPixel(9, 9)};
    TraceContour(mask.bytes, mask.width, mask.height, PackPixel(c.seed.row, c.seed.column),
                 contour);
    EXPECT_EQ(Describe(contour), Describe(Packed(c.contour)));
    EXPECT_EQ(mask.bytes, before) << "the walk wrote into the mask";
}

// The lists fix the exact sequence, repeats included. The 2x2 block away from the border gives
// seven entries for its four pixels, while the same block in the top-left corner gives four. In
// the case with the empty row the walk goes from (0, 2) straight to (2, 2), although these two are
// not neighbours.
TEST(ContourTrace, WalksTheOutlineByTheTablesOfMoves) {
    const std::vector<ContourCase> cases = {
        {"isolated candidate", {"....", ".X..", "....", "...."}, {1, 1}, {{1, 1}}},
        {"2x2 block",
         {"....", ".XX.", ".XX.", "...."},
         {1, 1},
         {{1, 1}, {2, 1}, {2, 1}, {2, 2}, {2, 2}, {1, 2}, {1, 2}}},
        {"side by side", {".....", ".XX..", "....."}, {1, 1}, {{1, 1}, {1, 2}, {1, 2}}},
        {"one above the other", {"...", ".X.", ".X.", "..."}, {1, 1}, {{1, 1}, {2, 1}, {2, 1}}},
        {"diagonal neighbours", {"....", ".X..", "..X.", "...."}, {1, 1}, {{1, 1}, {2, 2}, {2, 2}}},
        {"block in the top-left corner",
         {"XX..", "XX..", "...."},
         {0, 0},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"2x3 image all candidates",
         {"XXX", "XXX"},
         {0, 0},
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {0, 2}, {0, 1}}},
        {"down the right border across the empty row",
         {"XXX", "...", ".XX"},
         {0, 0},
         {{0, 0}, {0, 1}, {0, 2}, {2, 2}, {2, 1}, {2, 1}, {2, 2}, {2, 1}}},
        {"L shape",
         {".....", ".X...", ".X...", ".XXX.", "....."},
         {1, 1},
         {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}}},
    };
    for (const ContourCase& c : cases) {
        ExpectContour(c);
    }
}

// On images one pixel wide or high the tables can point outside; the walk stops there with what
// it recorded. Run under the address sanitizer, these also prove it never reads outside the mask.
TEST(ContourTrace, ThinImagesStopAtTheBorder) {
    // Unlike the wider images above, these give each position once. A gap does not end the walk:
    // "X.X" records columns 0 and 2.
    const std::vector<ContourCase> cases = {
        {"1x1 candidate", {"X"}, {0, 0}, {{0, 0}}},
        {"one row all candidates", {"XXXX"}, {0, 0}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"one row with a gap", {"X.X"}, {0, 0}, {{0, 0}, {0, 2}}},
        {"one row ending on a non-candidate", {".XX."}, {0, 1}, {{0, 1}, {0, 2}}},
        {"one row seeded in the last column", {"..X"}, {0, 2}, {{0, 2}}},
        {"one column all candidates", {"X", "X", "X"}, {0, 0}, {{0, 0}, {1, 0}, {2, 0}}},
        {"one column with a gap", {"X", ".", "X"}, {0, 0}, {{0, 0}, {2, 0}}},
        {"one column, lone top candidate", {"X", ".", "."}, {0, 0}, {{0, 0}}},
        {"one column seeded in the last row", {".", "X"}, {1, 0}, {{1, 0}}},
        {"one column seeded inside", {".", "X", "X", "."}, {1, 0}, {{1, 0}, {2, 0}}},
    };
    for (const ContourCase& c : cases) {
        ExpectContour(c);
    }
}

TEST(ContourCentroid, TruncatesTheMeanOfEachHalf) {
    // An empty contour gives position (0, 0) instead of a division by zero.
    EXPECT_EQ(ContourCentroid({}), PackPixel(0, 0));
    // Rows and columns both add up to 11 over seven entries, repeats included; 11 / 7 is cut to 1.
    EXPECT_EQ(ContourCentroid(Packed({{1, 1}, {2, 1}, {2, 1}, {2, 2}, {2, 2}, {1, 2}, {1, 2}})),
              PackPixel(1, 1));
    // Rows 23 / 9 and columns 15 / 9.
    EXPECT_EQ(ContourCentroid(
                  Packed({{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}})),
              PackPixel(2, 1));
    // Halves are signed: a negative mean truncates toward zero, not downwards.
    EXPECT_EQ(ContourCentroid(Packed({{-1, -3}, {0, 0}})), PackPixel(0, -1));
    // The rows add up to 65534 and the columns to 65532, beyond a signed 16-bit number, so the
    // sums need a wider type than the halves they come from.
    EXPECT_EQ(ContourCentroid(Packed({{32767, 32767}, {32767, 32765}})), PackPixel(32767, 32766));
}

// Region growing

/// An instance with source and processed images, row weights and nothing else set, so that one
/// stage can be driven alone.
class RegionStage : public ::testing::Test {
protected:
    // `weights` needs one entry per image row. The caller's references stay usable afterwards: the
    // restoration tests go on reading both images through theirs.
    void Install(const ImageRef& source, const ImageRef& processed, std::vector<float> weights) {
        HandOver(impl.sourceImage, source);
        HandOver(impl.processedImage, processed);
        impl.rowWeights = std::move(weights);
    }

    /// Installs uniform images of `colour` (source) and black (processed) of the mask's size
    /// with every row weighing 1.
    void InstallUniform(const Mask& mask, Rgb colour) {
        ImageRef source =
            MakeImage(mask.width, mask.height, 3, [&](int32_t, int32_t) { return colour; });
        // With a black processed image, source minus processed is the source colour itself, so a
        // pixel's whole light counts as removed.
        ImageRef processed = MakeImage(mask.width, mask.height, 3, [](int32_t, int32_t) {
            return Rgb{0, 0, 0};
        });
        Install(source, processed, std::vector<float>(mask.height, 1.0f));
    }

    // The mask is not const because growing marks the pixels it collects. The contour is traced
    // first, on the untouched mask, and supplies the region's centroid. GrowRegion returns a raw
    // pointer that the caller must delete, which the unique_ptr takes over.
    std::unique_ptr<LightRegion> Grow(Mask& mask, Pos seed) {
        std::vector<PackedPixel> contour;
        TraceContour(mask.bytes, mask.width, mask.height, PackPixel(seed.row, seed.column),
                     contour);
        return std::unique_ptr<LightRegion>(
            impl.GrowRegion(seed.column, seed.row, mask.width, mask.height, mask.bytes, contour));
    }

    // GoogleTest builds a new fixture for each test, but not for each case in a loop, so loops
    // that install images again call ResetToDefaults in between.
    ZOKVisHDRILightProcessingImpl impl;
};

struct GrowCase {
    const char* name;
    std::vector<std::string> rows;
    Pos seed;
    // In the order of collection, starting with the seed.
    std::vector<Pos> pixels;
    // The mean of the contour entries, not of the pixels. For the two pixels touching at a corner
    // the contour is (1, 1), (2, 2), (2, 2), so both means are 5 / 3, cut to 1.
    Pos centroid;
};

TEST_F(RegionStage, GrowingCollectsDepthFirstAndCentresOnTheContour) {
    const std::vector<GrowCase> cases = {
        {"isolated candidate", {"...", ".X.", "..."}, {1, 1}, {{1, 1}}, {1, 1}},
        {"side by side", {".....", ".XX..", "....."}, {1, 1}, {{1, 1}, {1, 2}}, {1, 1}},
        {"2x2 block",
         {"....", ".XX.", ".XX.", "...."},
         {1, 1},
         {{1, 1}, {2, 1}, {1, 2}, {2, 2}},
         {1, 1}},
        {"L shape",
         {".....", ".X...", ".X...", ".XXX.", "....."},
         {1, 1},
         {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}},
         {2, 1}},
        // Last in, first out: (2, 1) is popped after the row it was pushed with, so (3, 1) comes
        // last; a queue would collect it before (1, 3).
        {"stack order",
         {"......", ".XXXX.", ".X....", ".X....", "......"},
         {1, 1},
         {{1, 1}, {2, 1}, {1, 2}, {1, 3}, {1, 4}, {3, 1}},
         {1, 2}},
        {"touching at a corner",
         {"....", ".X..", "..X.", "...."},
         {1, 1},
         {{1, 1}, {2, 2}},
         {1, 1}},
        {"other area left alone", {".....", ".X.XX", "....."}, {1, 1}, {{1, 1}}, {1, 1}},
    };
    for (const GrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mask mask = MaskOfRows(c.rows);
        // Copied before growing, which changes the mask in place.
        const std::vector<uint8_t> before = mask.bytes;
        InstallUniform(mask, {2.0f, 2.0f, 2.0f});
        const std::unique_ptr<LightRegion> region = Grow(mask, c.seed);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(Describe(region->pixels), Describe(Packed(c.pixels)));
        EXPECT_EQ(region->pixelCount, static_cast<int32_t>(c.pixels.size()));
        EXPECT_EQ(Describe({region->centroid}),
                  Describe({PackPixel(c.centroid.row, c.centroid.column)}));
        // Collected pixels are taken in the working mask; nothing else changes.
        std::vector<uint8_t> expected = before;
        // Builds the whole expected mask, so the loop below also catches a byte changed outside
        // the region, as in the case with a second area.
        for (const Pos& p : c.pixels) {
            expected[static_cast<std::size_t>(p.row) * mask.width + p.column] = kNotCandidate;
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(mask.bytes[i], expected[i])
                << "mask byte at row " << i / mask.width << ", column " << i % mask.width;
        }
        // The next case installs images of another size. The region is not in impl.regions; its
        // unique_ptr frees it.
        impl.ResetToDefaults();
    }
}

TEST_F(RegionStage, GrowingWeighsRemovedEnergyAndSourceLuminanceBitForBit) {
    Mask mask = MaskOfRows({"...", ".X.", "..."});
    ImageRef source = MakeImage(3, 3, 3, [](int32_t, int32_t) { return Rgb{3.0f, 2.0f, 1.0f}; });
    ImageRef processed = MakeImage(3, 3, 3, [](int32_t, int32_t) { return Rgb{1.0f, 1.0f, 1.0f}; });
    // The pixel lies in row 1, with weight 0.5. The 9s around it would make a read of the wrong
    // row obvious.
    Install(source, processed, {9.0f, 0.5f, 9.0f});
    const std::unique_ptr<LightRegion> region = Grow(mask, {1, 1});

    // The weighted differences are (3 - 1) * 0.5 = 1, (2 - 1) * 0.5 = 0.5 and (1 - 1) * 0.5 = 0.
    // The brackets fix the order of the additions, because float sums depend on it and the
    // comparison is bit for bit.
    const float removedLuminance = (1.0f * kLumaRed + 0.5f * kLumaGreen) + 0.0f * kLumaBlue;
    const float sourceLuminance =
        ((3.0f * 0.5f) * kLumaRed + (2.0f * 0.5f) * kLumaGreen) + (1.0f * 0.5f) * kLumaBlue;
    EXPECT_EQ(region->pixelCount, 1);
    EXPECT_EQ(Bits(region->removedEnergy[0]), Bits(1.0f));
    EXPECT_EQ(Bits(region->removedEnergy[1]), Bits(0.5f));
    EXPECT_EQ(Bits(region->removedEnergy[2]), Bits(0.0f));
    // The luminance is computed in float and then widened, so the double must hold exactly the
    // float's value. A calculation done in double throughout would give other bits.
    EXPECT_EQ(Bits(region->removedLuminance), Bits(static_cast<double>(removedLuminance)));
    EXPECT_EQ(Bits(region->sourceLuminance), Bits(static_cast<double>(sourceLuminance)));
}

// With a weight that is not a power of two, weighting each channel before the luminance and
// weighting the luminance give other bits.
TEST_F(RegionStage, GrowingWeighsEachChannelBeforeTheLuminance) {
    struct Case {
        Rgb source;
        Rgb processed;
        float weight;
    };
    const Case cases[] = {
        {{3.7f, 1.9f, 0.45f}, {1.1f, 0.3f, 0.2f}, 0.3137f},
        {{12.25f, 0.1f, 7.0f}, {1.4f, 0.01f, 0.8f}, 0.0071f},
        {{1e5f, 3e4f, 2e4f}, {1.0f, 0.5f, 0.25f}, 1.7e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("weight " + std::to_string(c.weight));
        // The candidate is at (1, 1), so it takes the second row weight, c.weight; the first row
        // weighs 1.
        Mask mask = MaskOfRows({"..", ".X"});
        ImageRef source = MakeImage(2, 2, 3, [&](int32_t, int32_t) { return c.source; });
        ImageRef processed = MakeImage(2, 2, 3, [&](int32_t, int32_t) { return c.processed; });
        Install(source, processed, {1.0f, c.weight});
        const std::unique_ptr<LightRegion> region = Grow(mask, {1, 1});

        const float w = c.weight;
        // Subtract first, then weigh, then form the luminance. Every step rounds, so (source * w)
        // - (processed * w) could end in other bits.
        const float eR = (c.source.r - c.processed.r) * w;
        const float eG = (c.source.g - c.processed.g) * w;
        const float eB = (c.source.b - c.processed.b) * w;
        const float removedLuminance = (eR * kLumaRed + eG * kLumaGreen) + eB * kLumaBlue;
        const float sourceLuminance =
            ((c.source.r * w) * kLumaRed + (c.source.g * w) * kLumaGreen) +
            (c.source.b * w) * kLumaBlue;
        EXPECT_EQ(Bits(region->removedEnergy[0]), Bits(eR));
        EXPECT_EQ(Bits(region->removedEnergy[1]), Bits(eG));
        EXPECT_EQ(Bits(region->removedEnergy[2]), Bits(eB));
        EXPECT_EQ(Bits(region->removedLuminance), Bits(static_cast<double>(removedLuminance)));
        EXPECT_EQ(Bits(region->sourceLuminance), Bits(static_cast<double>(sourceLuminance)));
        impl.ResetToDefaults();
    }
}

// Equal images give a difference of exactly +0 in every channel, and the bit comparison would
// reject -0. The pixel still counts towards pixelCount and sourceLuminance, which do not depend on
// what was removed.
TEST_F(RegionStage, GrowingAddsNothingRemovedWhereNothingWasRemoved) {
    Mask mask = MaskOfRows({"...", ".X.", "..."});
    ImageRef source = MakeImage(3, 3, 3, [](int32_t, int32_t) { return Rgb{2.0f, 3.0f, 5.0f}; });
    ImageRef processed = MakeImage(3, 3, 3, [](int32_t, int32_t) { return Rgb{2.0f, 3.0f, 5.0f}; });
    Install(source, processed, {1.0f, 0.25f, 1.0f});
    const std::unique_ptr<LightRegion> region = Grow(mask, {1, 1});

    const float sourceLuminance =
        ((2.0f * 0.25f) * kLumaRed + (3.0f * 0.25f) * kLumaGreen) + (5.0f * 0.25f) * kLumaBlue;
    EXPECT_EQ(region->pixelCount, 1);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(Bits(region->removedEnergy[channel]), Bits(0.0f)) << "channel " << channel;
    }
    EXPECT_EQ(Bits(region->removedLuminance), Bits(0.0));
    EXPECT_EQ(Bits(region->sourceLuminance), Bits(static_cast<double>(sourceLuminance)));
}

// The float sums are added in collection order; a different order gives other bits here.
TEST_F(RegionStage, GrowingSumsInCollectionOrder) {
    Mask mask = MaskOfRows({"...", ".X.", ".X.", ".X.", "..."});
    const float tiny = std::ldexp(1.0f, -24);
    ImageRef source = MakeImage(3, 5, 3, [&](int32_t, int32_t y) {
        // The large value sits in row 3, the last pixel collected, so both small ones are added
        // together before it.
        const float v = y == 3 ? 1.0f : tiny;
        return Rgb{v, v, v};
    });
    ImageRef processed = MakeImage(3, 5, 3, [](int32_t, int32_t) { return Rgb{0, 0, 0}; });
    Install(source, processed, std::vector<float>(5, 1.0f));
    const std::unique_ptr<LightRegion> region = Grow(mask, {1, 1});

    // An assertion, because the expected sum holds for this order of collection alone.
    ASSERT_EQ(Describe(region->pixels), Describe(Packed({{1, 1}, {2, 1}, {3, 1}})));
    // Here 2^-24 + 2^-24 = 2^-23, and adding 1 gives 1 + 2^-23, the next float above 1. Starting
    // from 1, each 2^-24 is half a step and is rounded away to even, leaving exactly 1.
    const float expected = (tiny + tiny) + 1.0f;
    // Proves that the inputs can tell the two orders apart; otherwise the checks below would pass
    // with either.
    ASSERT_NE(Bits(expected), Bits((1.0f + tiny) + tiny));
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(Bits(region->removedEnergy[channel]), Bits(expected)) << "channel " << channel;
    }
}

// Each image is read with its own channel count.
TEST_F(RegionStage, GrowingReadsEachImageWithItsOwnChannelCount) {
    Mask mask = MaskOfRows({"X.", ".X"});
    // Four channels here and three in the processed image. With the wrong stride, the read for
    // pixel (1, 1) would land on another pixel's floats.
    ImageRef source = MakeImage(2, 2, 4, [](int32_t x, int32_t y) {
        const float v = static_cast<float>(1 + x + 2 * y);
        return Rgb{v, 2 * v, 4 * v};
    });
    ImageRef processed = MakeImage(2, 2, 3, [](int32_t x, int32_t y) {
        const float v = static_cast<float>(x + 2 * y) * 0.125f;
        return Rgb{v, v, v};
    });
    Install(source, processed, {1.0f, 1.0f});
    const std::unique_ptr<LightRegion> region = Grow(mask, {0, 0});

    // Pixels (0, 0): source (1, 2, 4), processed 0; (1, 1): source (4, 8, 16), processed 0.375.
    ASSERT_EQ(region->pixelCount, 2);
    // 1 + 3.625 = 4.625. The values are small multiples of 1/8, so nothing is rounded and a
    // difference points to a wrong read.
    EXPECT_EQ(Bits(region->removedEnergy[0]), Bits(1.0f + (4.0f - 0.375f)));
    EXPECT_EQ(Bits(region->removedEnergy[1]), Bits(2.0f + (8.0f - 0.375f)));
    EXPECT_EQ(Bits(region->removedEnergy[2]), Bits(4.0f + (16.0f - 0.375f)));
    // Each pixel's luminance is a float, widened before it is added to the double sum. Both row
    // weights are 1 and change nothing.
    const double sourceLuminance = static_cast<double>(Luminance(1.0f, 2.0f, 4.0f)) +
                                   static_cast<double>(Luminance(4.0f, 8.0f, 16.0f));
    EXPECT_EQ(Bits(region->sourceLuminance), Bits(sourceLuminance));
}

// Discovery

TEST_F(RegionStage, DiscoveryOfNoCandidatesGivesNoRegion) {
    Mask mask = MaskOfRows({"....", "....", "...."});
    InstallUniform(mask, {5.0f, 5.0f, 5.0f});
    impl.regions.push_back(new LightRegion);  // left over: discovery starts from a clear list
    impl.FindRegions(impl.regions, mask.bytes, mask.width, mask.height);
    EXPECT_TRUE(impl.regions.empty());
}

TEST_F(RegionStage, DiscoveryOfAnImageWithoutPixelsGivesNoRegion) {
    // Its size stays 0 x 0 and no images are installed, so discovery has to finish without reading
    // any.
    Mask mask;
    impl.FindRegions(impl.regions, mask.bytes, 0, 0);
    EXPECT_TRUE(impl.regions.empty());
}

TEST_F(RegionStage, DiscoveryOfAllCandidatesGivesOneRegionOfEveryPixel) {
    Mask mask = MaskOfRows({"XXXXX", "XXXXX", "XXXXX", "XXXXX"});
    InstallUniform(mask, {5.0f, 5.0f, 5.0f});
    impl.FindRegions(impl.regions, mask.bytes, mask.width, mask.height);
    ASSERT_EQ(impl.regions.size(), 1u);
    const LightRegion& region = *impl.regions.front();
    EXPECT_EQ(region.pixelCount, 20);
    ASSERT_EQ(region.pixels.size(), 20u);
    EXPECT_EQ(region.pixels.front(), PackPixel(0, 0));
    // Twenty entries, all different and as many as the mask has pixels: each pixel was collected
    // once.
    EXPECT_EQ(std::set<PackedPixel>(region.pixels.begin(), region.pixels.end()).size(), 20u);
}

TEST_F(RegionStage, DiscoveryFindsEveryEightConnectedAreaOnce) {
    // A one-pixel gap (column 2) between two areas; the right area's first pixel comes first in
    // row-major order. Equal size and brightness tie, so discovery order survives the ranking.
    // The last column stays empty, so the areas do not meet across the left/right edge.
    Mask mask = MaskOfRows({"...XX.", "...XX.", "XX....", "XX...."});
    // Both areas have four pixels of one colour and rows of equal weight, so counts and luminance
    // sums are the same and the ranking sees a tie.
    InstallUniform(mask, {5.0f, 5.0f, 5.0f});
    const std::vector<uint8_t> before = mask.bytes;
    impl.FindRegions(impl.regions, mask.bytes, mask.width, mask.height);
    ASSERT_EQ(impl.regions.size(), 2u);
    EXPECT_EQ(Describe(impl.regions[0]->pixels),
              Describe(Packed({{0, 3}, {1, 3}, {0, 4}, {1, 4}})));
    EXPECT_EQ(Describe(impl.regions[1]->pixels),
              Describe(Packed({{2, 0}, {3, 0}, {2, 1}, {3, 1}})));
    // GrowRegion marks pixels in the mask it is given, yet after FindRegions the caller's mask has
    // to be as it was.
    EXPECT_EQ(mask.bytes, before);
}

TEST_F(RegionStage, DiscoveryJoinsCornerNeighboursIntoOneRegion) {
    // The four pixels touch at corners alone, and the path turns back to the left in the last row,
    // so both downward diagonals are needed to join them.
    Mask mask = MaskOfRows({"X...", ".X..", "..X.", ".X.."});
    InstallUniform(mask, {5.0f, 5.0f, 5.0f});
    impl.FindRegions(impl.regions, mask.bytes, mask.width, mask.height);
    ASSERT_EQ(impl.regions.size(), 1u);
    EXPECT_EQ(impl.regions[0]->pixelCount, 4);
}

TEST_F(RegionStage, DiscoveryRanksEqualSizesByLuminanceAndKeepsTiesInOrder) {
    // Five isolated pixels; those in columns 2 and 6 are brighter and tie with each other. The
    // last column stays empty, so the pixels in columns 0 and 8 do not meet across the edge.
    Mask mask = MaskOfRows({"X.X.X.X.X."});
    ImageRef source = MakeImage(10, 1, 3, [](int32_t x, int32_t) {
        const float v = (x == 2 || x == 6) ? 4.0f : 2.0f;
        return Rgb{v, v, v};
    });
    ImageRef processed = MakeImage(10, 1, 3, [](int32_t, int32_t) { return Rgb{0, 0, 0}; });
    // A single row needs a single weight. Every region is one pixel, so the counts are equal and
    // the luminance sums decide.
    Install(source, processed, {1.0f});
    impl.FindRegions(impl.regions, mask.bytes, mask.width, mask.height);
    std::vector<PackedPixel> seeds;
    for (const LightRegion* region : impl.regions) {
        // The first pixel collected is the seed, which identifies the region.
        seeds.push_back(region->pixels.front());
    }
    EXPECT_EQ(Describe(seeds), Describe(Packed({{0, 2}, {0, 6}, {0, 0}, {0, 4}, {0, 8}})));
}

// Ranking

LightRegion Region(int32_t pixelCount, double sourceLuminance) {
    // The pixel list stays empty: these regions exist to be compared, and their count does not
    // describe real pixels.
    LightRegion region;
    region.pixelCount = pixelCount;
    region.sourceLuminance = sourceLuminance;
    return region;
}

TEST(RegionRanking, PairsFollowTheRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Pair {
        const char* name;
        int32_t countA;
        double sumA;
        int32_t countB;
        double sumB;
        // Both directions are stored because a tie is two false answers. A is written as the
        // winner wherever there is one, so bFirst is false in every case.
        bool aFirst;
        bool bFirst;
    };
    // With different counts and a NaN on either side, the larger region goes first; with equal
    // counts a NaN makes a tie. The three non-transitive pairs form a ring: (2, 4) precedes (4,
    // 2), that precedes (3, 1), and that precedes (2, 4).
    const Pair pairs[] = {
        {"larger, nearly as bright", 11, 50, 10, 100, true, false},
        {"smaller, much brighter", 10, 100, 20, 50, true, false},
        {"equal sums, smaller first", 3, 6, 5, 6, true, false},
        {"larger with the greater sum", 5, 7, 3, 6, true, false},
        {"larger with the greater sum, far apart", 10, 100, 4, 50, true, false},
        {"exactly at the balance, the larger wins", 15, 50, 10, 100, true, false},
        {"equal sums of zero, larger first", 5, 0, 3, 0, true, false},
        {"equal counts, greater sum first", 5, 10, 5, 7, true, false},
        {"equal counts and sums tie", 5, 7, 5, 7, false, false},
        {"non-transitive 1", 2, 4, 4, 2, true, false},
        {"non-transitive 2", 4, 2, 3, 1, true, false},
        {"non-transitive 3", 3, 1, 2, 4, true, false},
        {"larger NaN", 5, nan, 3, 6, true, false},
        {"smaller NaN", 5, 6, 3, nan, true, false},
        {"equal counts, one NaN", 5, nan, 5, 6, false, false},
        {"equal counts, both NaN", 5, nan, 5, nan, false, false},
    };
    for (const Pair& p : pairs) {
        const LightRegion a = Region(p.countA, p.sumA);
        const LightRegion b = Region(p.countB, p.sumB);
        EXPECT_EQ(RegionPrecedes(a, b), p.aFirst) << p.name << ": A before B";
        EXPECT_EQ(RegionPrecedes(b, a), p.bFirst) << p.name << ": B before A";
    }
}

/// The sort the ranking is fixed to: top-down, the left half holding the first floor(n / 2)
/// entries, the right head taken first only when it precedes the left head.
void ReferenceMergeSort(std::vector<LightRegion*>& list) {
    if (list.size() < 2) {
        return;
    }
    // Three entries split into one and two. The split is part of the contract: the comparison is
    // not transitive, so the result depends on which pairs meet.
    const std::size_t half = list.size() / 2;
    std::vector<LightRegion*> left(list.begin(), list.begin() + half);
    std::vector<LightRegion*> right(list.begin() + half, list.end());
    ReferenceMergeSort(left);
    ReferenceMergeSort(right);
    std::size_t i = 0, j = 0, k = 0;
    while (i < left.size() && j < right.size()) {
        // Asks whether the right head precedes the left one. On a tie the answer is false and the
        // left head goes first, which keeps equal regions in their order. Asking the other way
        // round would swap them.
        if (RegionPrecedes(*right[j], *left[i])) {
            list[k++] = right[j++];
        } else {
            list[k++] = left[i++];
        }
    }
    // One half is used up at this point, so at most one of the two loops below does anything.
    while (i < left.size()) {
        list[k++] = left[i++];
    }
    while (j < right.size()) {
        list[k++] = right[j++];
    }
}

std::string DescribeOrder(const std::vector<LightRegion*>& list,
                          const std::vector<LightRegion>& storage) {
    std::ostringstream text;
    for (const LightRegion* region : list) {
        // Prints the region's index in `storage`. The subtraction is valid only for pointers into
        // that vector. A space follows every index, the last one included.
        text << (region - storage.data()) << " ";
    }
    return text.str();
}

TEST(RegionRanking, NonTransitiveTripleEndsInAPermutation) {
    // Each region precedes the next and the last precedes the first, so no order satisfies all
    // pairs and the outcome depends on the input. Indices 0 1 2 stay as they are, while 2 1 0
    // becomes 2 0 1: the right half is turned into 0 1, and then 0 does not precede 2.
    std::vector<LightRegion> storage = {Region(2, 4), Region(4, 2), Region(3, 1)};
    std::vector<int> order = {0, 1, 2};
    // `order` starts ascending, so next_permutation goes through all six orders before it returns
    // false.
    do {
        std::vector<LightRegion*> list;
        for (int i : order) {
            list.push_back(&storage[i]);
        }
        std::vector<LightRegion*> expected = list;
        ReferenceMergeSort(expected);
        RankRegions(list);
        EXPECT_EQ(DescribeOrder(list, storage), DescribeOrder(expected, storage));
        std::vector<LightRegion*> sorted = list;
        // Sorted by address, which is the order of `storage`, to show that every pointer is still
        // there once. Comparing with the reference sort alone would not say so directly.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<LightRegion*>{&storage[0], &storage[1], &storage[2]}));
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(RegionRanking, MatchesTheFixedMergeSortOnAnyAnswers) {
    // Small counts and sums give many ties and many non-transitive triples.
    std::mt19937 random(20240611u);
    std::uniform_int_distribution<int32_t> count(1, 6);
    std::uniform_int_distribution<int32_t> sum(0, 9);
    // About one region in twenty gets a NaN as its luminance.
    std::uniform_int_distribution<int32_t> nanChance(0, 19);
    for (int trial = 0; trial < 400; ++trial) {
        // Lengths from 0 to 36, each at least ten times in 400 trials, so empty, single and odd
        // lists are all covered.
        const std::size_t n = static_cast<std::size_t>(trial % 37);
        std::vector<LightRegion> storage;
        for (std::size_t i = 0; i < n; ++i) {
            const double luminance = nanChance(random) == 0
                                         ? std::numeric_limits<double>::quiet_NaN()
                                         : static_cast<double>(sum(random));
            storage.push_back(Region(count(random), luminance));
        }
        std::vector<LightRegion*> list;
        // The pointers are taken in a second loop, once `storage` has stopped growing: push_back
        // can move the elements and would leave earlier pointers dangling.
        for (LightRegion& region : storage) {
            list.push_back(&region);
        }
        // Copied before ranking, so both sorts start from the same order.
        std::vector<LightRegion*> expected = list;
        ReferenceMergeSort(expected);
        RankRegions(list);
        ASSERT_EQ(DescribeOrder(list, storage), DescribeOrder(expected, storage))
            << "trial " << trial << ", " << n << " regions";
    }
}

TEST(RegionRanking, TransitiveAnswersGiveTheirOrderAndTiesKeepTheirs) {
    // The counts are equal, so the greater sum goes first: 8, 8, 5, 3, 3, 1. The two 8s (1 and 4)
    // and the two 3s (0 and 2) keep their input order.
    std::vector<LightRegion> storage = {Region(4, 3), Region(4, 8), Region(4, 3),
                                        Region(4, 5), Region(4, 8), Region(4, 1)};
    std::vector<LightRegion*> list;
    for (LightRegion& region : storage) {
        list.push_back(&region);
    }
    RankRegions(list);
    EXPECT_EQ(DescribeOrder(list, storage), "1 4 3 0 2 5 ");
}

// Restoration

class RestorationTest : public RegionStage {
protected:
    static constexpr int32_t kWidth = 6;
    static constexpr int32_t kHeight = 4;
    static constexpr float kProcessedAlpha = 0.25f;

    // Source values run from 1 to 24 by pixel, with a different offset per channel, and processed
    // values are their negatives. No two pixels look alike and no processed value equals a source
    // one, so a copy from the wrong place is noticed. It makes new images on every call, so a test
    // may call it again to start over.
    void SetUp() override {
        source_ = MakeImage(kWidth, kHeight, 4, [](int32_t x, int32_t y) {
            const float v = static_cast<float>(1 + x + kWidth * y);
            return Rgb{v, v + 0.5f, v + 0.25f};
        });
        processed_ = MakeImage(kWidth, kHeight, 4, [](int32_t x, int32_t y) {
            const float v = -static_cast<float>(1 + x + kWidth * y);
            return Rgb{v, v, v};
        });
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // The callback above supplies R, G and B alone, so the alpha is set here.
                PixelAt(processed_.get(), x, y)[3] = kProcessedAlpha;
            }
        }
        Install(source_, processed_, std::vector<float>(kHeight, 1.0f));
    }

    // impl.regions takes over the new region. The returned pointer is for comparing identities and
    // must not be deleted by the caller.
    LightRegion* AddRegion(const std::vector<Pos>& pixels) {
        auto* region = new LightRegion;
        region->pixels = Packed(pixels);
        region->pixelCount = static_cast<int32_t>(pixels.size());
        impl.regions.push_back(region);
        return region;
    }

    /// Every pixel's R, G, B is the source's where `restored` says so and the processed value
    /// otherwise; alpha is the processed image's everywhere.
    void ExpectPixels(const std::set<std::pair<int32_t, int32_t>>& restored) {
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const float* got = PixelAt(processed_.get(), x, y);
                const float* src = PixelAt(source_.get(), x, y);
                // Computed again from the formula in SetUp, because the processed image has been
                // written to by now.
                const float original = -static_cast<float>(1 + x + kWidth * y);
                // The set holds (row, column) pairs, while PixelAt above takes the column first.
                const bool back = restored.count({y, x}) != 0;
                for (int channel = 0; channel < 3; ++channel) {
                    EXPECT_EQ(Bits(got[channel]), Bits(back ? src[channel] : original))
                        << "row " << y << ", column " << x << ", channel " << channel;
                }
                EXPECT_EQ(Bits(got[3]), Bits(kProcessedAlpha))
                    << "row " << y << ", column " << x << ", channel 3";
            }
        }
    }

    ImageRef source_;
    ImageRef processed_;
};

TEST_F(RestorationTest, KeepsTheFirstNAndRestoresTheRest) {
    struct Case {
        int32_t keep;
        std::size_t kept;
    };
    // With three regions, 10 is more than there are and keeps them all; -1 keeps them all as well,
    // and 0 restores every one.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 3}, {-1, 3}};
    const std::vector<std::vector<Pos>> areas = {
        {{0, 0}, {1, 0}}, {{2, 2}}, {{3, 4}, {3, 5}, {2, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("keep " + std::to_string(c.keep));
        // Reset first, then SetUp: the previous case restored pixels in the processed image, and
        // resetting after SetUp would undo the installation.
        impl.ResetToDefaults();
        SetUp();
        std::vector<LightRegion*> original;
        for (const auto& area : areas) {
            original.push_back(AddRegion(area));
        }
        impl.RestoreRegions(impl.regions, c.keep);
        ASSERT_EQ(impl.regions.size(), c.kept);
        for (std::size_t i = 0; i < c.kept; ++i) {
            // The same pointers in the same order: kept regions are neither copied nor moved
            // within the list.
            EXPECT_EQ(impl.regions[i], original[i]) << "list entry " << i;
        }
        std::set<std::pair<int32_t, int32_t>> restored;
        // Regions from index c.kept on are the ones given back; for 1 these are the areas with one
        // and with three pixels.
        for (std::size_t i = c.kept; i < areas.size(); ++i) {
            for (const Pos& p : areas[i]) {
                restored.insert({p.row, p.column});
            }
        }
        ExpectPixels(restored);
    }
}

TEST_F(RestorationTest, ClampsPositionsIntoTheImage) {
    // Row -1 becomes 0. Row 7 and column 13 become 3 and 5, the last ones of the 6 x 4 image.
    AddRegion({{-1, 2}, {kHeight + 3, kWidth + 7}});
    impl.RestoreRegions(impl.regions, 0);
    EXPECT_TRUE(impl.regions.empty());
    ExpectPixels({{0, 2}, {kHeight - 1, kWidth - 1}});
}

TEST_F(RestorationTest, ClearingEmptiesTheList) {
    AddRegion({{0, 0}});
    // A null entry between two regions must not stop the clearing.
    impl.regions.push_back(nullptr);
    AddRegion({{1, 1}});
    impl.ClearRegions();
    EXPECT_TRUE(impl.regions.empty());
    // Nothing is restored: clearing discards the regions and leaves the processed pixels alone,
    // unlike RestoreRegions with 0.
    ExpectPixels({});
}

// The whole segmentation as the light records drive it leaves the instance's mask alone.
TEST_F(RegionStage, SegmentationLeavesTheInstanceMaskUnchanged) {
    const Mask mask = MaskOfRows({"XX.....X", "X...XX..", "....XX..", "X......X"});
    InstallUniform(mask, {3.0f, 3.0f, 3.0f});
    // BuildLights takes its mask from the instance and not from an argument.
    impl.candidateMask = mask.bytes;
    // The mask holds several separate areas, so keeping one makes the restoration step run as
    // well. The region list and the light list must then both end at one entry.
    impl.lightsToKeep = 1;
    ZOKVisHDRILightResult result;
    impl.BuildLights(result);
    EXPECT_EQ(impl.candidateMask, mask.bytes);
    EXPECT_EQ(result.lights.size(), 1u);
    EXPECT_EQ(impl.regions.size(), 1u);
}

// Scale

// An all-bright image of the largest size the tool is meant for is one region; growing it must
// not recurse. Needs several GB of memory, so it runs only when asked for.
TEST(RegionScale, AllBright16KIsOneRegion) {
    const char* enabled = std::getenv("ZOK_LARGE_TESTS");
    // The null test comes first because a string_view must not be built from a null pointer. Any
    // value other than exactly "1" skips the test.
    if (enabled == nullptr || std::string_view(enabled) != "1") {
        GTEST_SKIP() << "set ZOK_LARGE_TESTS=1 to run";
    }
    constexpr int32_t kWidth = 16384;
    constexpr int32_t kHeight = 8192;
    // 2^14 * 2^13 = 2^27, or 134,217,728 pixels, which still fits the int32_t pixelCount checked
    // below.
    constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
    ZOKVisHDRILightProcessingImpl impl;
    // The pixel values do not matter to the segmentation; one image serves as both.
    ImageRef image(ZOKPixelImage::Create(kWidth, kHeight, ZOKPixelImage::kFormatRGBFloat));
    ASSERT_TRUE(image);
    HandOver(impl.sourceImage, image);
    HandOver(impl.processedImage, image);
    impl.rowWeights.assign(kHeight, 1.0f);
    impl.candidateMask.assign(kPixels, kCandidate);

    impl.FindRegions(impl.regions, impl.candidateMask, kWidth, kHeight);

    ASSERT_EQ(impl.regions.size(), 1u);
    const LightRegion& region = *impl.regions.front();
    EXPECT_EQ(region.pixelCount, static_cast<int32_t>(kPixels));
    ASSERT_EQ(region.pixels.size(), kPixels);
    EXPECT_EQ(region.pixels.front(), PackPixel(0, 0));
    // One byte per pixel, 128 MiB, in place of the std::set used for the small mask.
    std::vector<uint8_t> seen(kPixels, 0);
    for (PackedPixel p : region.pixels) {
        const std::size_t index = static_cast<std::size_t>(PackedRow(p)) * kWidth + PackedColumn(p);
        // The increment yields the old value, so a second visit to a pixel fails. With as many
        // entries as pixels, this shows that none was missed either.
        ASSERT_EQ(seen[index]++, 0) << "row " << PackedRow(p) << ", column " << PackedColumn(p);
    }
}

}  // namespace

// The extraction stage: row weights, the threshold scan with its runs and mask, and the run
// processing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/image_view.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::HdriDir;
using zok_test::ImageRef;
using zok_test::LiteralLuminance;
using zok_test::MakeImage;
using zok_test::MakeUniformImage;
using zok_test::PixelAt;
using zok_test::PixelsOf;
using zok_test::Rgb;
using zok_test::StandInImage;

using zok_test::kInf;
using zok_test::kNaN;

// --- Plain forms written out again ---------------------------------------------------------------

std::vector<float> LiteralWeights(int32_t width, int32_t height, bool weighted) {
    // One weight per row, since all pixels of a row cover the same solid angle. Without weighting
    // each row counts as 1.
    std::vector<float> weights(height, 1.0f);
    if (!weighted) {
        return weights;
    }
    // The product of the two angular steps of a pixel, pi / height and 2 pi / width. For 8 x 4
    // that is 2 pi^2 / 32, about 0.617.
    const double k =
        (ZOKPI * ZOKPI * 2.0) / (static_cast<double>(height) * static_cast<double>(width));
    for (int32_t y = 0; y < height; ++y) {
        // The row centre is computed in float and the sine in double. The tests compare bits, so
        // changing either precision here can break them. Row 0 of 4 gives 0.125.
        const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        weights[y] = static_cast<float>(std::sin(static_cast<double>(t) * ZOKPI) * k);
    }
    return weights;
}

/// A pixel after the clamping of a run.
Rgb LiteralClamp(Rgb p, float threshold) {
    // The grouping matters: float addition is not associative, and another order could differ in
    // the last bit.
    const float luminance = (p.r * 0.299f + p.g * 0.587f) + p.b * 0.114f;
    // A NaN luminance fails this comparison, so such a pixel is returned unchanged. For (3, 3, 3)
    // at 1.5 the scale is 0.5 and the result is (1.5, 1.5, 1.5).
    if (luminance > threshold) {
        const float s = threshold / luminance;
        return {p.r * s, p.g * s, p.b * s};
    }
    return p;
}

// --- A scan that records the runs it hands over ----------------------------------------------

struct RunCall {
    // The run covers columns first to end - 1, so a single pixel at column 2 is (2, 3).
    int32_t first, end, row;
    bool operator==(const RunCall&) const = default;
};

// GoogleTest finds this operator by argument lookup and uses it to print runs in failure messages
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const RunCall& run) {
    return out << "(" << run.first << ", " << run.end << ", row " << run.row << ")";
}

// Overrides the virtual ProcessRun, so the scan under test hands its runs to this class. They are
// noted in call order and then passed on to the real processing unless a test turns that off.
class RecordingImpl : public ZOKVisHDRILightProcessingImpl {
public:
    void ProcessRun(int32_t first, int32_t end, int32_t row, const ImageView& view,
                    float runThreshold) override {
        runs.push_back({first, end, row});
        // Stored as bits, so that even a NaN threshold could be compared for equality.
        thresholds.push_back(Bits(runThreshold));
        views.push_back(view);
        if (processRuns) {
            ZOKVisHDRILightProcessingImpl::ProcessRun(first, end, row, view, runThreshold);
        }
    }

    std::vector<RunCall> runs;
    std::vector<uint32_t> thresholds;
    std::vector<ImageView> views;
    // Turned off where only the division into runs matters; the pixels of the processed copy then
    // stay as they were copied.
    bool processRuns = true;
};

/// What the detection stage leaves for the scan: an attached source and a filtered map. All
/// regions are kept, so that the restoration leaves the run processing's work in place.
void PrepareScan(ZOKVisHDRILightProcessingImpl& impl, ZOKPixelImage* source, std::vector<float> map,
                 int32_t mapWidth, int32_t mapHeight) {
    // The instance holds the source through a reference of its own, beside the one held by the
    // test's ImageRef. Without this call the two releases would not balance.
    source->AddReference();
    impl.sourceImage = source;
    impl.filteredMap = std::move(map);
    impl.mapWidth = mapWidth;
    impl.mapHeight = mapHeight;
    impl.lightsToKeep = -1;
}

/// '#' a bright pixel (2, 2, 2), anything else a dim one (0.5, 0.5, 0.5).
ImageRef PatternImage(const std::vector<std::string>& rows, int32_t channels) {
    // The first row sets the width, so there must be at least one row and all rows must be equally
    // long.
    return MakeImage(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()),
                     channels, [&rows](int32_t x, int32_t y) -> Rgb {
                         // The luminances are about 2 and 0.5, and the tests using these patterns
                         // need a threshold between them.
                         return rows[y][x] == '#' ? Rgb{2.0f, 2.0f, 2.0f} : Rgb{0.5f, 0.5f, 0.5f};
                     });
}

/// Compares two images' floats bit for bit and names the first pixel and channel that differ.
void ExpectSamePixels(const std::vector<float>& expected, const std::vector<float>& actual,
                      int32_t width, int32_t channels, const char* what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (Bits(expected[i]) != Bits(actual[i])) {
            // Float 45 of an 8-wide image with 4 channels belongs to pixel 11, that is (3, 1),
            // channel 1.
            const std::size_t pixel = i / channels;
            ADD_FAILURE() << what << ": pixel (" << pixel % width << ", " << pixel / width
                          << ") channel " << i % channels << " is " << actual[i] << ", expected "
                          << expected[i];
            // One report is enough; a shifted image would otherwise produce a message for nearly
            // each float.
            return;
        }
    }
}

/// Compares a mask with the one that `bright(x, y)` gives, naming the first pixel that differs.
template <typename Bright>
void ExpectMask(const std::vector<uint8_t>& mask, int32_t width, int32_t height, Bright bright) {
    ASSERT_EQ(mask.size(), static_cast<std::size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The mask is inverted to what one might expect: 0 marks a bright pixel and 255 all
            // others.
            const int expected = bright(x, y) ? 0 : 255;
            const int actual = mask[static_cast<std::size_t>(y) * width + x];
            if (actual != expected) {
                ADD_FAILURE() << "mask byte of pixel (" << x << ", " << y << ") is " << actual
                              << ", expected " << expected;
                return;
            }
        }
    }
}

// --- Row weights -----------------------------------------------------------------------------

TEST(RowWeights, FollowTheFormulaBitForBit) {
    struct Case {
        int32_t width, height;
        uint8_t weighting;
    };
    // Weighting 2 must act like 1, as any non-zero value turns it on. The sizes include single
    // rows and columns, and heights both below and above the ten stale entries set further down.
    const Case cases[] = {{8, 4, 1}, {8, 4, 0}, {8, 4, 2}, {3, 5, 1},
                          {1, 1, 1}, {5, 1, 1}, {1, 7, 0}, {360, 181, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << ", weighting " << int{c.weighting});
        ImageRef image(ZOKPixelImage::Create(c.width, c.height, ZOKPixelImage::kFormatRGBFloat));
        RecordingImpl impl;
        // The map plays no part in the weights, so it is left empty.
        PrepareScan(impl, image.get(), {}, 0, 0);
        impl.solidAngleWeighting = c.weighting;
        // Stale entries of a wrong count and value. The scan has to replace the whole table; a
        // mere resize would leave sevens in it.
        impl.rowWeights.assign(10, 7.0f);
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.ScanBrightPixels(result), 0);
        // Takes over the reference handed out in the result, which would otherwise leak at the end
        // of each case.
        ImageRef processed(result.processedImage);
        const std::vector<float> expected = LiteralWeights(c.width, c.height, c.weighting != 0);
        ASSERT_EQ(impl.rowWeights.size(), expected.size());
        for (std::size_t y = 0; y < expected.size(); ++y) {
            EXPECT_EQ(Bits(impl.rowWeights[y]), Bits(expected[y]))
                << "row " << y << ": " << impl.rowWeights[y] << ", expected " << expected[y];
        }
    }

    // The closed forms of an 8 x 4 image, as a check on the formula itself.
    const std::vector<float> weights = LiteralWeights(8, 4, true);
    // For 8 x 4 the factor pi^2 / 16 is about 0.617, which makes the outer rows about 0.236 and
    // the inner rows about 0.570. The rows mirror each other about the equator.
    const double quarter = ZOKPI * ZOKPI / 16.0;
    const double expected[] = {quarter * std::sin(ZOKPI / 8), quarter * std::sin(3 * ZOKPI / 8),
                               quarter * std::sin(3 * ZOKPI / 8), quarter * std::sin(ZOKPI / 8)};
    for (int y = 0; y < 4; ++y) {
        // The tolerance is relative, and wide enough for the rounding of the weights to float.
        EXPECT_NEAR(weights[y], expected[y], expected[y] * 1e-7) << "row " << y;
    }
}

TEST(RowWeights, CoverTheSphere) {
    // The row centres only approximate the integral of the sine. With 1024 rows the relative error
    // is about 4e-7, inside the 1e-6 allowed; with 4 rows it would be about 2.6 percent.
    constexpr int32_t kWidth = 2048, kHeight = 1024;
    ImageRef image(ZOKPixelImage::Create(kWidth, kHeight, ZOKPixelImage::kFormatRGBFloat));
    RecordingImpl impl;
    PrepareScan(impl, image.get(), {}, 0, 0);
    ZOKVisHDRILightResult result;
    ASSERT_EQ(impl.ScanBrightPixels(result), 0);
    ImageRef processed(result.processedImage);
    ASSERT_EQ(impl.rowWeights.size(), static_cast<std::size_t>(kHeight));
    // Summed in double, so that adding a thousand floats brings in no rounding of note.
    double sum = 0.0;
    for (const float w : impl.rowWeights) {
        sum += w;
    }
    // A weight belongs to one pixel, so the sum over rows is multiplied by the width to reach the
    // full sphere, 4 pi.
    EXPECT_NEAR(kWidth * sum, 4.0 * ZOKPI, 4.0 * ZOKPI * 1e-6);
}

// --- The scan --------------------------------------------------------------------------------

TEST(ThresholdScan, RunsAreMaximalStretchesWithinARow) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<RunCall> runs;
    };
    // In the case of consecutive rows, row 1 ends at the last column and row 2 starts at the
    // first. They are neighbours in memory but must still give two runs, (2, 6) and (0, 6).
    const Case cases[] = {
        {"first and last pixels", {"......", "#....#", "......"}, {{0, 1, 1}, {5, 6, 1}}},
        {"whole row", {"######", "......"}, {{0, 6, 0}}},
        {"single pixel", {"..#...", "......"}, {{2, 3, 0}}},
        {"two runs in a row", {"##.###"}, {{0, 2, 0}, {3, 6, 0}}},
        {"consecutive rows", {"..###.", "..####", "######"}, {{2, 5, 0}, {2, 6, 1}, {0, 6, 2}}},
        {"one column", {"#", "#", "."}, {{0, 1, 0}, {0, 1, 1}}},
        {"no bright pixel", {"....", "...."}, {}},
    };
    for (const int32_t channels : {3, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " channels");
            ImageRef image = PatternImage(c.rows, channels);
            const int32_t width = static_cast<int32_t>(c.rows[0].size());
            const int32_t height = static_cast<int32_t>(c.rows.size());
            RecordingImpl impl;
            impl.processRuns = false;
            // A single cell of 0 lies under the whole image and never exceeds the threshold, so
            // each pixel is judged by its own luminance.
            PrepareScan(impl, image.get(), {0.0f}, 1, 1);
            // Lies between the dim 0.5 and the bright 2 of the pattern.
            impl.threshold = 0.9f;
            ZOKVisHDRILightResult result;
            ASSERT_EQ(impl.ScanBrightPixels(result), 0);
            ImageRef processed(result.processedImage);
            ASSERT_NE(impl.processedImage, nullptr);

            // The order counts as well: rows from top to bottom, and runs from left to right
            // within a row.
            EXPECT_EQ(impl.runs, c.runs);
            for (std::size_t i = 0; i < impl.views.size(); ++i) {
                EXPECT_EQ(impl.thresholds[i], Bits(impl.threshold)) << "run " << i;
                // The runs must be handed the processed copy; a view of the source would let the
                // clamping change the caller's image.
                EXPECT_EQ(impl.views[i].data, impl.processedImage->GetPixelData()) << "run " << i;
                EXPECT_EQ(impl.views[i].width, width) << "run " << i;
                EXPECT_EQ(impl.views[i].height, height) << "run " << i;
                EXPECT_EQ(impl.views[i].channels, channels) << "run " << i;
            }
            ExpectMask(impl.candidateMask, width, height,
                       [&c](int32_t x, int32_t y) { return c.rows[y][x] == '#'; });
        }
    }
}

TEST(ThresholdScan, BrightByMapCellOrOwnLuminance) {
    const Rgb odd{0.7f, 1.9f, 0.3f};
    // Computed with the same float formula as the pixel test, about 1.359, so the equality case
    // meets the threshold exactly and the next float below it lies one step under.
    const float oddLuminance = LiteralLuminance(odd.r, odd.g, odd.b);
    struct Case {
        const char* name;
        Rgb pixel;
        float cell;
        float threshold;
        bool bright;
    };
    // A pixel is bright when its cell or its luminance is strictly above the threshold.
    // Comparisons with NaN are false, so a NaN cell leaves the decision to the luminance, and a
    // NaN threshold makes nothing bright.
    const Case cases[] = {
        {"cell above, luminance below", {1.0f, 1.0f, 1.0f}, 2.0f, 1.4f, true},
        {"cell and luminance equal to the threshold", odd, oddLuminance, oddLuminance, false},
        {"cell just above", {0.0f, 0.0f, 0.0f}, std::nextafter(1.4f, 2.0f), 1.4f, true},
        {"luminance just above", odd, 0.0f, std::nextafter(oddLuminance, 0.0f), true},
        {"luminance above the threshold", {3.0f, 3.0f, 3.0f}, 0.0f, 1.4f, true},
        {"NaN cell, luminance above", {2.0f, 2.0f, 2.0f}, kNaN, 1.4f, true},
        {"NaN cell, NaN pixel", {kNaN, 0.0f, 0.0f}, kNaN, 1.4f, false},
        {"NaN threshold", {5.0f, 5.0f, 5.0f}, 5.0f, kNaN, false},
        {"negative threshold, black pixel", {0.0f, 0.0f, 0.0f}, 0.0f, -1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One pixel over one cell, so the lookup of the cell cannot influence the outcome.
        ImageRef image = MakeUniformImage(1, 1, 3, c.pixel);
        RecordingImpl impl;
        PrepareScan(impl, image.get(), {c.cell}, 1, 1);
        impl.threshold = c.threshold;
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.ScanBrightPixels(result), 0);
        ImageRef processed(result.processedImage);
        ASSERT_EQ(impl.candidateMask.size(), 1u);
        EXPECT_EQ(impl.candidateMask[0], c.bright ? 0 : 255);
        EXPECT_EQ(impl.runs.size(), c.bright ? 1u : 0u);
        // Mode 0: a pixel bright only through its cell keeps its value. Clamping never goes
        // below luminance 0, so under a negative threshold a black pixel stays black rather
        // than becoming 0 x (-1 / 0) = NaN.
        const Rgb expected =
            c.bright && c.threshold >= 0.0f ? LiteralClamp(c.pixel, c.threshold) : c.pixel;
        const float* p = PixelAt(processed.get(), 0, 0);
        // Compared as bits because a NaN channel would never equal itself as a float.
        EXPECT_EQ(Bits(p[0]), Bits(expected.r));
        EXPECT_EQ(Bits(p[1]), Bits(expected.g));
        EXPECT_EQ(Bits(p[2]), Bits(expected.b));
    }
}

TEST(ThresholdScan, LooksUpTheCellUnderThePixelCentre) {
    struct Case {
        int32_t width, height, mapWidth, mapHeight;
    };
    // In 33 x 39 over 22 x 26, column 19 and row 22 land in another cell when the position is
    // computed in double precision.
    const Case cases[] = {{10, 6, 4, 3}, {1023, 3, 255, 1}, {7, 7, 7, 7},    {5, 9, 2, 4},
                          {13, 5, 3, 1}, {3, 1023, 1, 255}, {33, 39, 22, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " over a " << c.mapWidth
                                        << " x " << c.mapHeight << " map");
        // Of three neighbouring cells in a row or column exactly one is bright, so a lookup that
        // is off by one cell moves the bright areas. In the 4 x 3 map, row 0 has cells 0 and 3
        // bright, row 1 has cell 1 and row 2 has cell 2.
        auto brightCell = [](int32_t cx, int32_t cy) { return (cx + 2 * cy) % 3 == 0; };
        std::vector<float> map;
        for (int32_t cy = 0; cy < c.mapHeight; ++cy) {
            for (int32_t cx = 0; cx < c.mapWidth; ++cx) {
                // The values lie on either side of the threshold 0.5 set below.
                map.push_back(brightCell(cx, cy) ? 1.0f : 0.0f);
            }
        }
        // The expected mask depends on the map alone, which requires that the fresh image has no
        // luminance above 0.5.
        ImageRef image(ZOKPixelImage::Create(c.width, c.height, ZOKPixelImage::kFormatRGBFloat));
        RecordingImpl impl;
        PrepareScan(impl, image.get(), map, c.mapWidth, c.mapHeight);
        impl.threshold = 0.5f;
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.ScanBrightPixels(result), 0);
        ImageRef processed(result.processedImage);
        ExpectMask(impl.candidateMask, c.width, c.height, [&](int32_t x, int32_t y) {
            // Divides first and then multiplies, all in float, and truncates. With 10 columns over
            // 4 cells, column 1 gives 0.6 and cell 0, and column 2 gives 1.0 and cell 1. Column 19
            // of 33 over 22 falls on 13 exactly in real arithmetic, so rounding alone decides
            // between cells 12 and 13.
            const auto cx = static_cast<int32_t>(
                ((static_cast<float>(x) + 0.5f) / static_cast<float>(c.width)) *
                static_cast<float>(c.mapWidth));
            // The same rule for rows. Row 22 of 39 over 26 likewise falls on the border at 15.
            const auto cy = static_cast<int32_t>(
                ((static_cast<float>(y) + 0.5f) / static_cast<float>(c.height)) *
                static_cast<float>(c.mapHeight));
            return brightCell(cx, cy);
        });
    }
}

TEST(ThresholdScan, EmptyMapTestsEachPixelByItsOwnLuminance) {
    const std::vector<std::string> rows = {"#..#..", "......", ".####.", "#....#"};
    auto bright = [&rows](int32_t x, int32_t y) { return rows[y][x] == '#'; };
    // Whatever sizes an earlier map left behind, an empty map is never read.
    const std::pair<int32_t, int32_t> staleSizes[] = {{0, 0}, {3, 2}, {0, 4}, {6, 0}, {100, 100}};
    for (const auto& [mapWidth, mapHeight] : staleSizes) {
        SCOPED_TRACE(testing::Message() << "map size left at " << mapWidth << " x " << mapHeight);
        ImageRef image = PatternImage(rows, 3);
        RecordingImpl impl;
        PrepareScan(impl, image.get(), {}, mapWidth, mapHeight);
        // The threshold is left at its default, which has to lie between the pattern's 0.5 and 2.
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.ScanBrightPixels(result), 0);
        ImageRef processed(result.processedImage);
        ExpectMask(impl.candidateMask, 6, 4, bright);
    }

    // Through the driver: no reduced copy after an extraction that set the map's size, and an
    // image narrower than the factor.
    ImageRef image = PatternImage(rows, 3);
    // Has the same pixels as the image but gives no reduced copy, so detection has nothing to
    // build a map from.
    ImageRef refusesReduction(StandInImage::CopyOf(*image.get(), StandInImage::Refuse::kReduced));
    RecordingImpl impl;
    ZOKVisHDRILightParameters parameters;
    parameters.image = image.get();
    parameters.reductionFactor = 2;
    parameters.lightsToKeep = -1;
    ZOKVisHDRILightResult earlier;
    // Run first on the same instance, so that the later extractions meet the sizes and the map
    // that this one leaves behind.
    ASSERT_EQ(impl.ExtractLights(parameters, earlier), 0);
    ImageRef earlierProcessed(earlier.processedImage);
    // 6 columns reduced by 2 give 3. If no size had been set, the loop below would not test stale
    // state.
    ASSERT_EQ(impl.mapWidth, 3);
    for (ZOKPixelImage* source : {refusesReduction.get(), image.get()}) {
        SCOPED_TRACE(source == image.get() ? "narrower than the factor" : "no reduced copy");
        parameters.image = source;
        // A factor of 7 exceeds the 6 columns, so no reduced column is left.
        parameters.reductionFactor = source == image.get() ? 7 : 2;
        ZOKVisHDRILightResult result;
        // A missing map is not an error: the extraction succeeds and falls back on the pixels' own
        // luminance.
        ASSERT_EQ(impl.ExtractLights(parameters, result), 0);
        ImageRef processed(result.processedImage);
        // The earlier map must be gone, not merely ignored, because the scan takes an empty map as
        // the sign to skip the lookup.
        EXPECT_TRUE(impl.filteredMap.empty());
        EXPECT_EQ(Bits(result.mapMaximum), Bits(0.0f));
        ExpectMask(impl.candidateMask, 6, 4, bright);
    }
}

TEST(ThresholdScan, NoBrightPixelStillHandsOverTheProcessedImage) {
    // The brightest pixel, at (7, 3), has a luminance of about 0.52, and the largest cell set
    // below is 0.5. The default threshold has to be above both.
    ImageRef image = MakeImage(8, 4, 4, [](int32_t x, int32_t y) -> Rgb {
        return {0.1f * static_cast<float>(x), 0.5f, 0.05f * static_cast<float>(y)};
    });
    RecordingImpl impl;
    PrepareScan(impl, image.get(), {0.0f, 0.5f}, 2, 1);
    ZOKVisHDRILightResult result;
    result.mapMaximum = 9.5f;
    // Leftovers of an earlier result, which a successful scan has to clear even when it finds
    // nothing.
    result.lights.resize(3);
    ASSERT_EQ(impl.ScanBrightPixels(result), 0);
    ImageRef processed(result.processedImage);

    ASSERT_TRUE(processed);
    EXPECT_EQ(processed.get(), impl.processedImage);
    EXPECT_NE(processed.get(), image.get());
    // One reference is the instance's and the other was handed out in the result, so the image can
    // outlive the instance.
    EXPECT_EQ(processed->GetReferenceCount(), 2);
    EXPECT_TRUE(impl.runs.empty());
    ExpectMask(impl.candidateMask, 8, 4, [](int32_t, int32_t) { return false; });
    // Without runs the processed image is an exact copy, fourth channel included.
    ExpectSamePixels(PixelsOf(image.get()), PixelsOf(processed.get()), 8, 4, "processed image");
    EXPECT_EQ(impl.rowWeights.size(), 4u);
    EXPECT_TRUE(impl.regions.empty());
    EXPECT_TRUE(result.lights.empty());
    EXPECT_EQ(Bits(result.mapMaximum), Bits(9.5f)) << "the scan does not write the maximum";
}

TEST(ThresholdScan, FailedProcessedCopyChangesOnlyTheWeights) {
    // Has bright pixels in three rows, so the empty run list checked below is due to the failed
    // copy and not to a dark image.
    ImageRef model = PatternImage({"..##....", "........", "#.......", "......##"}, 3);
    // Refuses the full-size copy that the scan needs as its processed image.
    ImageRef source(StandInImage::CopyOf(*model.get(), StandInImage::Refuse::kFullSize));
    ImageRef leftOver = MakeUniformImage(2, 2, 3, {1.0f, 1.0f, 1.0f});

    RecordingImpl impl;
    PrepareScan(impl, source.get(), {0.0f}, 1, 1);
    impl.rowWeights.assign(10, 7.0f);
    // Neither the size nor the values fit an 8 x 4 image, so any work on the mask would show.
    impl.candidateMask = {9, 9, 9};
    ZOKVisHDRILightResult result;
    result.mapMaximum = 9.5f;
    // Stored without adding a reference. The count of 1 checked after the call shows that the scan
    // neither released nor retained it.
    result.processedImage = leftOver.get();
    result.lights.resize(3);
    zok_test::CerrCapture errors;
    EXPECT_EQ(impl.ScanBrightPixels(result), E_FAIL);
    // This failure prints nothing, unlike a scan without a source, which reports an invalid image.
    EXPECT_EQ(errors.Take(), "");

    // The weights depend only on the source's size and are written before the copy is attempted,
    // so they are new despite the failure.
    const std::vector<float> weights = LiteralWeights(8, 4, true);
    ASSERT_EQ(impl.rowWeights.size(), weights.size());
    for (std::size_t y = 0; y < weights.size(); ++y) {
        EXPECT_EQ(Bits(impl.rowWeights[y]), Bits(weights[y])) << "row " << y;
    }
    EXPECT_EQ(impl.processedImage, nullptr);
    EXPECT_EQ(impl.candidateMask, (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_TRUE(impl.runs.empty());
    EXPECT_TRUE(impl.regions.empty());
    EXPECT_EQ(Bits(result.mapMaximum), Bits(9.5f));
    EXPECT_EQ(result.processedImage, leftOver.get());
    EXPECT_EQ(leftOver->GetReferenceCount(), 1);
    // The lights may be cleared only once the copy exists; a failed scan leaves the caller's old
    // list standing.
    EXPECT_EQ(result.lights.size(), 3u);

    // Through the driver the maximum is written and nothing else.
    ZOKVisHDRILightProcessingImpl reference;
    ZOKVisHDRILightParameters parameters;
    parameters.image = model.get();
    ZOKVisHDRILightResult expected;
    // Runs on the same pixels without the refusal, to learn the maximum that the failing
    // extraction has to report.
    ASSERT_EQ(reference.ExtractLights(parameters, expected), 0);
    ImageRef expectedProcessed(expected.processedImage);

    ZOKVisHDRILightProcessingImpl driven;
    parameters.image = source.get();
    ZOKVisHDRILightResult drivenResult;
    drivenResult.processedImage = leftOver.get();
    drivenResult.lights.resize(3);
    zok_test::CerrCapture drivenErrors;
    EXPECT_EQ(driven.ExtractLights(parameters, drivenResult), E_FAIL);
    EXPECT_EQ(drivenErrors.Take(), "");
    // The maximum comes from the detection stage, which has finished by the time the scan fails.
    EXPECT_EQ(Bits(drivenResult.mapMaximum), Bits(expected.mapMaximum));
    EXPECT_EQ(drivenResult.processedImage, leftOver.get());
    EXPECT_EQ(drivenResult.lights.size(), 3u);
    EXPECT_EQ(driven.sourceImage, source.get());
    // The reduced copy was still granted, so the failure lies in the scan and not before it.
    EXPECT_NE(driven.reducedImage, nullptr);
    EXPECT_FALSE(driven.filteredMap.empty());
    EXPECT_EQ(driven.processedImage, nullptr);
    EXPECT_TRUE(driven.regions.empty());
}

TEST(ThresholdScan, WithoutSourceChangesNothing) {
    RecordingImpl impl;
    // Unlike after a failed copy, the old weights must survive here: without a source there is no
    // size to compute new ones from, so the check has to precede them.
    impl.rowWeights = {7.0f};
    impl.candidateMask = {9};
    ImageRef leftOver = MakeUniformImage(2, 2, 3, {1.0f, 1.0f, 1.0f});
    ZOKVisHDRILightResult result;
    result.mapMaximum = 9.5f;
    result.processedImage = leftOver.get();
    result.lights.resize(2);
    zok_test::CerrCapture errors;
    EXPECT_EQ(impl.ScanBrightPixels(result), E_FAIL);
    EXPECT_EQ(errors.Take(), "Invalid image!\n");
    EXPECT_EQ(impl.rowWeights, (std::vector<float>{7.0f}));
    EXPECT_EQ(impl.candidateMask, (std::vector<uint8_t>{9}));
    EXPECT_EQ(impl.processedImage, nullptr);
    EXPECT_TRUE(impl.runs.empty());
    EXPECT_EQ(Bits(result.mapMaximum), Bits(9.5f));
    EXPECT_EQ(result.processedImage, leftOver.get());
    EXPECT_EQ(result.lights.size(), 2u);
}

TEST(ThresholdScan, ModesShapeTheProcessedImage) {
    // The left half of the map is above the threshold, so every pixel there is bright, dim or
    // not; on the right only the pixels that are bright themselves.
    const std::vector<std::string> rows = {"#..#.#..", "...#.##.", "........"};
    ImageRef image = MakeImage(8, 3, 4, [&rows](int32_t x, int32_t y) -> Rgb {
        if (rows[y][x] == '#') {
            // The bright pixels differ in colour from one another, so a clamp that mixed up
            // neighbours would show.
            return {10.0f - static_cast<float>(x), 2.0f + 0.5f * static_cast<float>(y), 0.75f};
        }
        return {0.2f * static_cast<float>(x), 0.1f, 0.3f * static_cast<float>(y)};
    });
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // The fourth channel varies with the position and must come through each mode
            // unchanged.
            PixelAt(image.get(), x, y)[3] = 0.125f * static_cast<float>(x + y);
        }
    }
    auto bright = [&rows](int32_t x, int32_t y) { return x < 4 || rows[y][x] == '#'; };
    // Columns 0 to 3 form one run in each row through their cell. Right of them, row 0 adds column
    // 5, row 1 adds columns 5 and 6, and row 2 adds nothing.
    const std::vector<RunCall> runs = {{0, 4, 0}, {5, 6, 0}, {0, 4, 1}, {5, 7, 1}, {0, 4, 2}};
    // One snapshot serves all modes, because the scan writes to its own copy and leaves the image
    // as it was.
    const std::vector<float> source = PixelsOf(image.get());

    // Modes other than 0 and 1 still scan, mark and hand over runs, but leave the colours alone.
    for (const int32_t mode : {0, 1, 2, -1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        RecordingImpl impl;
        // Two cells over 8 columns: 2.0 lies over columns 0 to 3, and 0.0 over columns 4 to 7.
        PrepareScan(impl, image.get(), {2.0f, 0.0f}, 2, 1);
        impl.mode = mode;
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.ScanBrightPixels(result), 0);
        ImageRef processed(result.processedImage);
        EXPECT_EQ(impl.runs, runs);
        ExpectMask(impl.candidateMask, 8, 3, bright);

        std::vector<float> expected = source;
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                float* p = expected.data() + (y * 8 + x) * 4;
                if (!bright(x, y)) {
                    continue;
                }
                if (mode == 0) {
                    // A pixel marked only through its cell is left unchanged by the clamp: (0.2,
                    // 0.1, 0) at (1, 0) has a luminance of about 0.12. Mode 1 turns the same pixel
                    // black.
                    const Rgb clamped = LiteralClamp({p[0], p[1], p[2]}, impl.threshold);
                    p[0] = clamped.r;
                    p[1] = clamped.g;
                    p[2] = clamped.b;
                } else if (mode == 1) {
                    p[0] = p[1] = p[2] = 0.0f;
                }
            }
        }
        ExpectSamePixels(expected, PixelsOf(processed.get()), 8, 4, "processed image");
    }
}

// --- Run processing --------------------------------------------------------------------------

TEST(RunProcessing, ClampsToTheThreshold) {
    struct Case {
        const char* name;
        Rgb pixel;
        float threshold;
        // Tells whether the expected colour is written out. If not, it comes from LiteralClamp,
        // whose rounding is awkward to write as a constant.
        bool hasExpected;
        Rgb expected;
    };
    // For (10, 0, 0) the luminance is 2.99 and the scale 1.4 / 2.99, which gives a red of about
    // 4.68. In the case of mixed signs the negative blue is scaled along with the rest, to about
    // -0.12, and not cut off at 0.
    const Case cases[] = {
        {"(3, 3, 3) at 1.5", {3.0f, 3.0f, 3.0f}, 1.5f, true, {1.5f, 1.5f, 1.5f}},
        {"(1, 1, 1) at 1.4", {1.0f, 1.0f, 1.0f}, 1.4f, true, {1.0f, 1.0f, 1.0f}},
        {"NaN red", {kNaN, 1.0f, 1.0f}, 1.4f, true, {kNaN, 1.0f, 1.0f}},
        {"NaN green", {5.0f, kNaN, 5.0f}, 1.4f, true, {5.0f, kNaN, 5.0f}},
        {"(10, 0, 0) at 1.4", {10.0f, 0.0f, 0.0f}, 1.4f, false, {}},
        {"mixed signs", {0.5f, 40.0f, -2.0f}, 1.4f, false, {}},
        {"negative zero", {-0.0f, 5.0f, 0.0f}, 1.4f, false, {}},
        {"luminance equal to the threshold",
         {2.0f, 2.0f, 2.0f},
         LiteralLuminance(2.0f, 2.0f, 2.0f),
         true,
         {2.0f, 2.0f, 2.0f}},
        {"luminance one step above the threshold",
         {0.7f, 1.9f, 0.3f},
         std::nextafter(LiteralLuminance(0.7f, 1.9f, 0.3f), 0.0f),
         false,
         {}},
        // Where the literal scale would give NaN or flip signs, the pixel is clamped to
        // luminance max(threshold, 0): an infinite channel counts as 1 against finite ones,
        // and a pixel already at or below 0 under a negative threshold stays as it is.
        {"infinite red at 1.4", {kInf, 0.0f, 5.0f}, 1.4f, true, {1.4f / 0.299f, 0.0f, 0.0f}},
        {"all infinite at 1.5", {kInf, kInf, kInf}, 1.5f, true, {1.5f, 1.5f, 1.5f}},
        {"(2, 3, 1) at -1", {2.0f, 3.0f, 1.0f}, -1.0f, true, {0.0f, 0.0f, 0.0f}},
        {"(-0.5, -0.5, -0.5) at -1", {-0.5f, -0.5f, -0.5f}, -1.0f, true, {-0.5f, -0.5f, -0.5f}},
        {"black at -infinity", {0.0f, 0.0f, 0.0f}, -kInf, true, {0.0f, 0.0f, 0.0f}},
    };
    for (const int32_t channels : {3, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " channels");
            // The neighbours are far above most of the thresholds, so a run that reached past its
            // single pixel would change them.
            ImageRef image = MakeUniformImage(3, 3, channels, {9.0f, 9.0f, 9.0f});
            float* p = PixelAt(image.get(), 1, 1);
            p[0] = c.pixel.r;
            p[1] = c.pixel.g;
            p[2] = c.pixel.b;
            if (channels == 4) {
                p[3] = 0.25f;
            }
            std::vector<float> expected = PixelsOf(image.get());
            const Rgb clamped = c.hasExpected ? c.expected : LiteralClamp(c.pixel, c.threshold);
            // Pixel (1, 1) of a 3 x 3 image is pixel 4, so its floats start at 4 times the channel
            // count.
            float* e = expected.data() + 4 * channels;
            e[0] = clamped.r;
            e[1] = clamped.g;
            e[2] = clamped.b;

            ZOKVisHDRILightProcessingImpl impl;
            impl.mode = 0;
            // The view points straight at the image's floats, so ProcessRun works in place and the
            // image itself holds the result.
            const ImageView view{image->GetPixelData(), 3, 3, channels};
            impl.ProcessRun(1, 2, 1, view, c.threshold);
            ExpectSamePixels(expected, PixelsOf(image.get()), 3, channels, "image");
        }
    }

    // A clamped pixel keeps its hue and ends at the threshold.
    ImageRef red = MakeUniformImage(1, 1, 3, {10.0f, 0.0f, 0.0f});
    ZOKVisHDRILightProcessingImpl impl;
    // The mode is not set here, so this also relies on a new instance clamping by default.
    impl.ProcessRun(0, 1, 0, ImageView{red->GetPixelData(), 1, 1, 3}, 1.4f);
    const float* p = red->GetPixelData();
    // 0 times a positive scale is exactly +0, so the bits must all be zero.
    EXPECT_EQ(Bits(p[1]), 0u);
    EXPECT_EQ(Bits(p[2]), 0u);
    // The division, the products and the luminance each round, so the result may miss the
    // threshold by a few units in the last place.
    EXPECT_NEAR(LiteralLuminance(p[0], p[1], p[2]), 1.4f, 1.4f * 2 * FLT_EPSILON);
}

TEST(RunProcessing, TouchesOnlyTheRunInItsMode) {
    // Mixes pixels above and below 1.4 with a NaN pixel, which stays as it is in mode 0 but
    // becomes black in mode 1.
    const Rgb row[] = {{3.0f, 3.0f, 3.0f}, {0.1f, 0.1f, 0.1f}, {10.0f, 0.0f, 0.0f},
                       {kNaN, 1.0f, 1.0f}, {2.0f, 5.0f, 1.0f}, {0.5f, 0.5f, 0.5f},
                       {3.0f, 3.0f, 3.0f}, {3.0f, 3.0f, 3.0f}};
    constexpr int32_t kWidth = 8, kHeight = 3;
    struct Case {
        int32_t mode, first, end;
    };
    // Runs with first equal to end, and those from 5 to 2, hold no pixels and must change nothing.
    // The others include both borders of the row and modes without an effect.
    const Case cases[] = {{0, 1, 6},  {0, 0, 8},  {1, 1, 6}, {1, 0, 8}, {2, 0, 8},
                          {-1, 0, 8}, {99, 2, 5}, {0, 3, 3}, {1, 3, 3}, {2, 3, 3},
                          {0, 5, 2},  {1, 5, 2},  {0, 7, 8}, {1, 0, 1}};
    constexpr float kThreshold = 1.4f;
    for (const int32_t channels : {3, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", columns " << c.first
                                            << " to " << c.end << ", " << channels << " channels");
            ImageRef image = MakeImage(kWidth, kHeight, channels, [&row](int32_t x, int32_t y) {
                // The rows above and below are all above the threshold, so work on the wrong row
                // would show.
                return y == 1 ? row[x] : Rgb{3.0f, 3.0f, 3.0f};
            });
            if (channels == 4) {
                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth; ++x) {
                        // A NaN in the fourth channel of column 2 would spread into the colours if
                        // it entered the luminance, and its bits must survive as well.
                        PixelAt(image.get(), x, y)[3] = x == 2 ? kNaN : 0.25f * x;
                    }
                }
            }
            std::vector<float> expected = PixelsOf(image.get());
            // Does not run when first is at or beyond end, so the expected image then equals the
            // input.
            for (int32_t x = c.first; x < c.end; ++x) {
                // The run lies in row 1, hence the offset of one full width.
                float* e = expected.data() + (kWidth + x) * channels;
                if (c.mode == 0) {
                    const Rgb clamped = LiteralClamp({e[0], e[1], e[2]}, kThreshold);
                    e[0] = clamped.r;
                    e[1] = clamped.g;
                    e[2] = clamped.b;
                } else if (c.mode == 1) {
                    e[0] = e[1] = e[2] = 0.0f;
                }
            }
            ZOKVisHDRILightProcessingImpl impl;
            impl.mode = c.mode;
            const ImageView view{image->GetPixelData(), kWidth, kHeight, channels};
            impl.ProcessRun(c.first, c.end, 1, view, kThreshold);
            ExpectSamePixels(expected, PixelsOf(image.get()), kWidth, channels, "image");
        }
    }
}

// --- Real images -----------------------------------------------------------------------------

TEST(ThresholdScan, ClampedHdrisStayAtTheThreshold) {
    const char* names[] = {"city",  "courtyard", "forest",  "interior",
                           "night", "studio",    "sunrise", "sunset"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = HdriDir() + "/" + name + ".exr";
        ZOKVisHDRILightProcessingImpl impl;
        ZOKVisHDRILightParameters parameters;
        // Only a pointer is passed on, so the path string has to live until the extraction has
        // returned.
        parameters.imagePath = path.c_str();
        // Keeps all regions, so that no clamped pixel is restored to its former brightness and
        // then counted as being over the limit.
        parameters.lightsToKeep = -1;
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.ExtractLights(parameters, result), 0);
        ImageRef processed(result.processedImage);
        int32_t width = 0, height = 0;
        processed->GetSize(width, height);
        // Scaling by a rounded quotient can end slightly above the threshold, so a few float steps
        // are allowed.
        const float limit = impl.threshold * (1.0f + 4 * FLT_EPSILON);
        // Counted rather than reported one by one, so that a wrong clamp gives a single number per
        // image.
        int64_t over = 0;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const float* p = PixelAt(processed.get(), x, y);
                // The image was loaded from the path, so the instance's source is the place to
                // find the original pixels.
                const float* s = PixelAt(impl.sourceImage, x, y);
                const bool marked =
                    impl.candidateMask[static_cast<std::size_t>(y) * width + x] == 0;
                if (LiteralLuminance(p[0], p[1], p[2]) > limit) {
                    ++over;
                }
                // Compares the bytes of the three colour floats, so a NaN that was copied
                // unchanged counts as equal. Marked pixels are exempt because clamping may change
                // them.
                if (!marked && std::memcmp(p, s, 3 * sizeof(float)) != 0) {
                    ADD_FAILURE() << "unmarked pixel (" << x << ", " << y << ") changed";
                    return;
                }
            }
        }
        EXPECT_EQ(over, 0) << "pixels above the threshold after clamping";
    }
}

}  // namespace

// Regions that meet across the image's left/right edge: one region, one light.
//
// The skies are drawn so that the candidate pixels are exactly the drawn ones (no blur, no
// dilation, a map at full size) and the sums are exact (black-out, every row weighing 1,
// small whole channel values): a disc the edge cuts must then give the very light that the
// same disc gives in the middle of the image, to the bit. Groups of regions are held, to the
// bit, to the merge rule written out again here the slow way, on chains and random skies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/light_region.h"
#include "core/packed_pixel.h"
#include "hwy/targets.h"
#include "regions/contour.h"
#include "regions/region_growing.h"
#include "regions/region_ranking.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;
using zok_test::MakeImage;
using zok_test::Rgb;

constexpr double kPi = std::numbers::pi;
constexpr Rgb kBright{2.0f, 3.0f, 4.0f};
constexpr Rgb kSky{0.05f, 0.1f, 0.2f};

using Drawing = std::function<bool(int32_t x, int32_t y)>;

ImageRef DrawSky(int32_t width, int32_t height, const Drawing& bright, Rgb colour = kBright) {
    return MakeImage(width, height, 3,
                     [&](int32_t x, int32_t y) { return bright(x, y) ? colour : kSky; });
}

/// Candidates exactly where drawn, and sums without rounding: see the file's opening.
ZOKVisHDRILightParameters ExactSettings(ZOKPixelImage* image) {
    ZOKVisHDRILightParameters parameters = zok_test::ExactParameters(image);
    parameters.solidAngleWeighting = 0;
    parameters.mode = 1;
    parameters.lightsToKeep = -1;
    return parameters;
}

std::vector<ZOKVisHDRILight> Extract(const ZOKVisHDRILightParameters& parameters) {
    ZOKVisHDRILightProcessingImpl instance;
    ZOKVisHDRILightResult result;
    EXPECT_EQ(instance.ExtractLights(parameters, result), 0);
    ImageRef processed(result.processedImage);
    return result.lights;
}

std::string Describe(const ZOKVisHDRILight& light) {
    std::ostringstream text;
    text << "pixels " << light.pixelCount << ", angles " << light.verticalAngle << " / "
         << light.horizontalAngle << ", intensity " << light.intensity << " (0x" << std::hex
         << Bits(light.intensity) << "), colour 0x" << Bits(light.colour.red) << " 0x"
         << Bits(light.colour.green) << " 0x" << Bits(light.colour.blue) << ", direction 0x"
         << Bits(light.direction.x) << " 0x" << Bits(light.direction.y) << " 0x"
         << Bits(light.direction.z);
    return text.str();
}

/// Angle in degrees between two directions given as (vertical, horizontal) angle pairs.
double DegreesBetween(double vertical1, double horizontal1, double vertical2, double horizontal2) {
    const double cosine =
        std::cos(vertical1) * std::cos(vertical2) * std::cos(horizontal1 - horizontal2) +
        std::sin(vertical1) * std::sin(vertical2);
    return std::acos(std::min(1.0, std::max(-1.0, cosine))) * 180.0 / kPi;
}

// --- Discs on the sky ------------------------------------------------------------------------

constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 128;

struct Disc {
    const char* name;
    /// Column of the centre as a position (pixel x spans x ... x + 1).
    double centreColumn;
    double elevationDegrees;
    double radiusDegrees;
    /// Whether the left/right edge cuts the disc.
    bool cut;
    /// How far the light may point from the disc's centre, drawn alone; near a pole a cap's
    /// outline stretches over many columns and its centroid sits off the centre.
    double toleranceDegrees;
};

/// Pixel (x, y) lies in the disc when its centre's direction is within the radius of the
/// disc's centre. The column offset is wrapped exactly, so a disc moved by half the width
/// holds the same pixels moved by half the width.
bool InDisc(const Disc& disc, int32_t x, int32_t y) {
    double dx = std::fmod(x + 0.5 - disc.centreColumn, kWidth);
    if (dx < -kWidth / 2) {
        dx += kWidth;
    } else if (dx >= kWidth / 2) {
        dx -= kWidth;
    }
    const double longitude = 2.0 * kPi * dx / kWidth;
    const double latitude = kPi / 2 - kPi * (y + 0.5) / kHeight;
    const double centreLatitude = disc.elevationDegrees * kPi / 180.0;
    const double cosine = std::sin(latitude) * std::sin(centreLatitude) +
                          std::cos(latitude) * std::cos(centreLatitude) * std::cos(longitude);
    return cosine > std::cos(disc.radiusDegrees * kPi / 180.0);
}

Disc MovedByHalfTheWidth(Disc disc) {
    disc.centreColumn += kWidth / 2;
    return disc;
}

/// The light's angles for a centroid at the disc's centre, as the light records map them.
void DiscCentreAngles(const Disc& disc, double& vertical, double& horizontal) {
    const double row = (90.0 - disc.elevationDegrees) / 180.0 * kHeight - 0.5;
    const double column = disc.centreColumn - 0.5;
    vertical = ((row - kHeight * 0.5) * 2 / kHeight) * kPi * 0.5;
    horizontal = kPi * 0.5 - ((column - kWidth * 0.5) * 2 / kWidth) * kPi;
}

/// A cap over a pole is one area across the whole width in the plane already; its centroid's
/// column says nothing about where it points.
bool CoversAPole(const Disc& disc) {
    return std::abs(disc.elevationDegrees) + disc.radiusDegrees >= 90.0;
}

/// Default settings, every area kept, a disc bright enough to be found through its blurred
/// map around it as well.
std::vector<ZOKVisHDRILight> ExtractWithDefaults(const Disc& disc) {
    const ImageRef sky =
        DrawSky(kWidth, kHeight, [&](int32_t x, int32_t y) { return InDisc(disc, x, y); },
                {20.0f, 30.0f, 40.0f});
    ZOKVisHDRILightParameters parameters;
    parameters.image = sky.get();
    parameters.lightsToKeep = -1;
    return Extract(parameters);
}

const Disc kDiscs[] = {
    {"centred on the edge", 0.0, 30.0, 6.0, true, 2.0},
    {"centred on the edge, south", 0.0, -40.0, 6.0, true, 2.0},
    {"half a pixel off the edge", 255.5, 10.0, 6.0, true, 2.0},
    {"one column beyond the right edge", 5.5, 45.0, 6.0, true, 2.0},
    {"one column beyond the left edge", 251.0, 45.0, 6.0, true, 2.0},
    {"one pixel from the right edge", 251.0, 0.0, 6.0, false, 2.0},
    {"one pixel from the left edge", 5.0, 0.0, 6.0, false, 2.0},
    {"near the zenith, on the edge", 0.0, 80.0, 6.0, true, 4.0},
    {"near the zenith, off the edge", 10.0, 80.0, 6.0, true, 4.0},
    {"over the nadir", 0.0, -84.0, 8.0, true, 0.0},
};

class SeamDisc : public testing::TestWithParam<Disc> {};

TEST_P(SeamDisc, IsOneLightWithTheWholeDisc) {
    const Disc disc = GetParam();
    const auto inDisc = [&](int32_t x, int32_t y) { return InDisc(disc, x, y); };
    int32_t discPixels = 0;
    bool onLeftColumn = false;
    bool onRightColumn = false;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            discPixels += inDisc(x, y) ? 1 : 0;
        }
        onLeftColumn = onLeftColumn || inDisc(0, y);
        onRightColumn = onRightColumn || inDisc(kWidth - 1, y);
    }
    ASSERT_EQ(onLeftColumn && onRightColumn, disc.cut) << "the case does not draw what it says";

    const ImageRef sky = DrawSky(kWidth, kHeight, inDisc);
    const std::vector<ZOKVisHDRILight> lights = Extract(ExactSettings(sky.get()));
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].pixelCount, discPixels);

    // The same disc in the middle of the image: its pixels form one region in the plane.
    const Disc middle = MovedByHalfTheWidth(disc);
    const ImageRef middleSky =
        DrawSky(kWidth, kHeight, [&](int32_t x, int32_t y) { return InDisc(middle, x, y); });
    const std::vector<ZOKVisHDRILight> middleLights = Extract(ExactSettings(middleSky.get()));
    ASSERT_EQ(middleLights.size(), 1u);
    EXPECT_EQ(lights[0].pixelCount, middleLights[0].pixelCount);
    EXPECT_EQ(Bits(lights[0].intensity), Bits(middleLights[0].intensity));
    EXPECT_EQ(Bits(lights[0].colour.red), Bits(middleLights[0].colour.red));
    EXPECT_EQ(Bits(lights[0].colour.green), Bits(middleLights[0].colour.green));
    EXPECT_EQ(Bits(lights[0].colour.blue), Bits(middleLights[0].colour.blue));

    if (!CoversAPole(disc)) {
        double vertical = 0.0;
        double horizontal = 0.0;
        DiscCentreAngles(disc, vertical, horizontal);
        EXPECT_LT(DegreesBetween(lights[0].verticalAngle, lights[0].horizontalAngle, vertical,
                                 horizontal),
                  disc.toleranceDegrees)
            << Describe(lights[0]);
    }
}

TEST_P(SeamDisc, IsOneLightWithDefaultSettings) {
    // The blur and dilation treat the edges as edges, so the area around a disc the edge cuts
    // is not the one around the same disc in the middle: its light points close by, not to
    // the same pixel.
    const Disc disc = GetParam();
    const std::vector<ZOKVisHDRILight> lights = ExtractWithDefaults(disc);
    const std::vector<ZOKVisHDRILight> middleLights =
        ExtractWithDefaults(MovedByHalfTheWidth(disc));
    ASSERT_EQ(lights.size(), 1u);
    ASSERT_EQ(middleLights.size(), 1u);
    if (!CoversAPole(disc)) {
        EXPECT_LT(
            DegreesBetween(lights[0].verticalAngle, lights[0].horizontalAngle,
                           middleLights[0].verticalAngle, middleLights[0].horizontalAngle - kPi),
            15.0)
            << Describe(lights[0]) << "\nin the middle: " << Describe(middleLights[0]);
    }
}

TEST_P(SeamDisc, FastKernelsGiveThePlainResultOnEveryTarget) {
    // The blurred and dilated map around a disc the edge cuts is the same on every instruction
    // set, and so are the regions and lights made from it.
    const Disc disc = GetParam();
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    std::vector<std::string> expected;
    for (const int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        std::vector<std::string> described;
        for (const ZOKVisHDRILight& light : ExtractWithDefaults(disc)) {
            described.push_back(Describe(light));
        }
        if (expected.empty()) {
            expected = described;
        }
        EXPECT_EQ(described, expected) << hwy::TargetName(target);
    }
    hwy::SetSupportedTargetsForTest(0);
}

INSTANTIATE_TEST_SUITE_P(Skies, SeamDisc, testing::ValuesIn(kDiscs),
                         [](const testing::TestParamInfo<Disc>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// --- The rule, written out again -------------------------------------------------------------

/// The regions of the instance's candidate mask as discovery grows them, before any merge,
/// each with its contour.
struct PlanarRegion {
    std::unique_ptr<LightRegion> region;
    std::vector<PackedPixel> contour;
};

std::vector<PlanarRegion> PlanarRegions(ZOKVisHDRILightProcessingImpl& instance, int32_t width,
                                        int32_t height) {
    std::vector<uint8_t> mask = instance.candidateMask;
    std::vector<PlanarRegion> found;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            if (mask[static_cast<std::size_t>(row) * width + column] != 0) {
                continue;
            }
            PlanarRegion planar;
            TraceContour(mask, width, height, PackPixel(row, column), planar.contour);
            planar.region.reset(
                instance.GrowRegion(column, row, width, height, mask, planar.contour));
            found.push_back(std::move(planar));
        }
    }
    return found;
}

bool HoldsPixel(const LightRegion& region, int32_t row, int32_t column) {
    return std::find(region.pixels.begin(), region.pixels.end(), PackPixel(row, column)) !=
           region.pixels.end();
}

/// One holds a pixel in the last column of row r, the other one in column 0 of row r - 1, r or
/// r + 1.
bool MeetAcrossTheEdge(const LightRegion& right, const LightRegion& left, int32_t width,
                       int32_t height) {
    for (int32_t row = 0; row < height; ++row) {
        if (!HoldsPixel(right, row, width - 1)) {
            continue;
        }
        for (int32_t leftRow = std::max(row - 1, 0); leftRow <= std::min(row + 1, height - 1);
             ++leftRow) {
            if (HoldsPixel(left, leftRow, 0)) {
                return true;
            }
        }
    }
    return false;
}

/// The regions after the merge, ranked: each group of seam neighbours merged into its first
/// member in discovery order, with the centroid over all its members' contours.
std::vector<std::unique_ptr<LightRegion>> LiteralMerge(std::vector<PlanarRegion> planar,
                                                       int32_t width, int32_t height) {
    // Groups: every region takes the smallest index it is chained to, until nothing changes.
    std::vector<std::size_t> group(planar.size());
    for (std::size_t i = 0; i < planar.size(); ++i) {
        group[i] = i;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < planar.size(); ++i) {
            for (std::size_t j = 0; j < planar.size(); ++j) {
                if (i != j && group[j] < group[i] &&
                    (MeetAcrossTheEdge(*planar[i].region, *planar[j].region, width, height) ||
                     MeetAcrossTheEdge(*planar[j].region, *planar[i].region, width, height))) {
                    group[i] = group[j];
                    changed = true;
                }
            }
        }
    }

    std::vector<std::unique_ptr<LightRegion>> merged;
    for (std::size_t first = 0; first < planar.size(); ++first) {
        if (group[first] != first) {
            continue;
        }
        LightRegion& into = *planar[first].region;
        double rowSum = 0.0;
        double columnSum = 0.0;
        double entries = 0.0;
        int32_t members = 0;
        for (std::size_t k = first; k < planar.size(); ++k) {
            if (group[k] != first) {
                continue;
            }
            ++members;
            for (const PackedPixel p : planar[k].contour) {
                rowSum += PackedRow(p);
                columnSum +=
                    PackedColumn(p) < width / 2 ? PackedColumn(p) + width : PackedColumn(p);
                entries += 1.0;
            }
            if (k == first) {
                continue;
            }
            const LightRegion& from = *planar[k].region;
            into.pixelCount += from.pixelCount;
            for (int32_t c = 0; c < 3; ++c) {
                into.removedEnergy[c] += from.removedEnergy[c];
            }
            into.removedLuminance += from.removedLuminance;
            into.sourceLuminance += from.sourceLuminance;
            into.pixels.insert(into.pixels.end(), from.pixels.begin(), from.pixels.end());
        }
        if (members > 1) {
            const int32_t rowMean = static_cast<int32_t>(rowSum / entries);
            int32_t columnMean = static_cast<int32_t>(columnSum / entries);
            into.centroid =
                PackPixel(rowMean, columnMean >= width ? columnMean - width : columnMean);
        }
        merged.push_back(std::move(planar[first].region));
    }

    std::vector<LightRegion*> ranked;
    for (const auto& region : merged) {
        ranked.push_back(region.get());
    }
    RankRegions(ranked);
    std::vector<std::unique_ptr<LightRegion>> result;
    for (LightRegion* region : ranked) {
        for (auto& owned : merged) {
            if (owned.get() == region) {
                result.push_back(std::move(owned));
            }
        }
    }
    return result;
}

std::string DescribeRegion(const LightRegion& region) {
    std::ostringstream text;
    text << "pixels " << region.pixelCount << ", centroid (" << PackedRow(region.centroid) << ", "
         << PackedColumn(region.centroid) << "), energy 0x" << std::hex
         << Bits(region.removedEnergy[0]) << " 0x" << Bits(region.removedEnergy[1]) << " 0x"
         << Bits(region.removedEnergy[2]) << ", luminance 0x" << Bits(region.removedLuminance)
         << " 0x" << Bits(region.sourceLuminance) << ", list" << std::dec;
    for (const PackedPixel p : region.pixels) {
        text << " (" << PackedRow(p) << "," << PackedColumn(p) << ")";
    }
    return text.str();
}

/// Extracts `sky` with `parameters` and holds the instance's regions to the rule written out.
void ExpectRegionsFollowTheRule(ZOKVisHDRILightParameters parameters, const ImageRef& sky,
                                const std::string& what) {
    int32_t width = 0;
    int32_t height = 0;
    sky->GetSize(width, height);
    parameters.image = sky.get();
    parameters.lightsToKeep = -1;
    ZOKVisHDRILightProcessingImpl instance;
    ZOKVisHDRILightResult result;
    ASSERT_EQ(instance.ExtractLights(parameters, result), 0) << what;
    ImageRef processed(result.processedImage);

    const std::vector<std::unique_ptr<LightRegion>> expected =
        LiteralMerge(PlanarRegions(instance, width, height), width, height);
    ASSERT_EQ(instance.regions.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(DescribeRegion(*instance.regions[i]), DescribeRegion(*expected[i]))
            << what << ", region " << i;
    }
}

// --- Groups ----------------------------------------------------------------------------------

ImageRef SkyFromRows(const std::vector<std::string>& rows) {
    return DrawSky(static_cast<int32_t>(rows.front().size()), static_cast<int32_t>(rows.size()),
                   [&](int32_t x, int32_t y) { return rows[y][x] == 'X'; });
}

struct ChainCase {
    const char* name;
    std::vector<std::string> rows;
    /// The merged region's pixels: its members' in discovery order.
    std::vector<std::pair<int32_t, int32_t>> pixels;
};

const ChainCase kChains[] = {
    {"each link discovered after the one before",
     {"......XX", "X.......", "X.......", "......XX", "........", "........"},
     {{0, 6}, {0, 7}, {1, 0}, {2, 0}, {3, 6}, {3, 7}}},
    {"the middle link first, behind an area off the edge",
     {"...X....", "X.......", "X......X", "X.......", ".......X", "........"},
     {{1, 0}, {2, 0}, {3, 0}, {2, 7}, {4, 7}}},
    {"linked through diagonal rows only",
     {".......X", "X.......", ".......X", "X.......", "........"},
     {{0, 7}, {1, 0}, {2, 7}, {3, 0}}},
};

TEST(SeamGroups, ChainsOfRegionsMergeIntoTheFirstInDiscoveryOrder) {
    for (const ChainCase& chain : kChains) {
        const ImageRef sky = SkyFromRows(chain.rows);
        ZOKVisHDRILightProcessingImpl instance;
        ZOKVisHDRILightResult result;
        ASSERT_EQ(instance.ExtractLights(ExactSettings(sky.get()), result), 0) << chain.name;
        ImageRef processed(result.processedImage);

        const LightRegion& merged = *instance.regions.front();
        std::vector<PackedPixel> pixels;
        for (const auto& [row, column] : chain.pixels) {
            pixels.push_back(PackPixel(row, column));
        }
        EXPECT_EQ(merged.pixels, pixels) << chain.name;
        const auto count = static_cast<int32_t>(pixels.size());
        EXPECT_EQ(merged.pixelCount, count) << chain.name;
        EXPECT_EQ(merged.removedEnergy[0], kBright.r * count) << chain.name;
        EXPECT_EQ(merged.removedEnergy[1], kBright.g * count) << chain.name;
        EXPECT_EQ(merged.removedEnergy[2], kBright.b * count) << chain.name;
        ExpectRegionsFollowTheRule(ExactSettings(nullptr), sky, chain.name);
    }
}

TEST(SeamGroups, ABandAcrossTheWholeWidthStaysAsItIs) {
    // The band meets only itself across the edge: its centroid is that of its own contour,
    // with no column counted a width further.
    const ImageRef sky =
        DrawSky(kWidth, kHeight, [](int32_t, int32_t y) { return y >= 60 && y < 68; });
    ZOKVisHDRILightProcessingImpl instance;
    ZOKVisHDRILightResult result;
    ASSERT_EQ(instance.ExtractLights(ExactSettings(sky.get()), result), 0);
    ImageRef processed(result.processedImage);
    ASSERT_EQ(instance.regions.size(), 1u);
    EXPECT_EQ(instance.regions[0]->pixelCount, 8 * kWidth);
    std::vector<PackedPixel> contour;
    TraceContour(instance.candidateMask, kWidth, kHeight, PackPixel(60, 0), contour);
    EXPECT_EQ(instance.regions[0]->centroid, ContourCentroid(contour));
}

TEST(SeamGroups, FollowTheRuleOnRandomSkies) {
    // Sparse and dense skies, narrow and wide, with the weights of the rows and colours that
    // differ from pixel to pixel, so that the order of every sum shows in its bits.
    struct Size {
        int32_t width;
        int32_t height;
    };
    const Size sizes[] = {{3, 4}, {4, 9}, {7, 5}, {16, 8}, {33, 12}};
    const double densities[] = {0.15, 0.35, 0.6};
    std::mt19937 random(21);
    for (const Size size : sizes) {
        for (const double density : densities) {
            for (int32_t sample = 0; sample < 20; ++sample) {
                std::bernoulli_distribution bright(density);
                std::uniform_real_distribution<float> channel(1.5f, 9.0f);
                const ImageRef sky = MakeImage(size.width, size.height, 3, [&](int32_t, int32_t) {
                    return bright(random) ? Rgb{channel(random), channel(random), channel(random)}
                                          : kSky;
                });
                ZOKVisHDRILightParameters parameters = ExactSettings(nullptr);
                parameters.solidAngleWeighting = 1;
                parameters.mode = 0;
                std::ostringstream what;
                what << size.width << " x " << size.height << ", density " << density << ", sample "
                     << sample;
                ExpectRegionsFollowTheRule(parameters, sky, what.str());
            }
        }
    }
}

}  // namespace

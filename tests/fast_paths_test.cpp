// The fast blur (and the blur where it matters), dilation and candidate rows against their plain
// forms, bit for bit, on every instruction set the SIMD kernels were built for that this processor
// runs. The maps have borders that differ from their inside, odd sizes, sizes below the blur window
// and the lane and block widths either side, and NaNs (several payloads and both signs),
// infinities, negatives, signed zeros and subnormals, since the order in which a sum meets those
// decides its bits.
//
// One thing no form can promise: when a sum meets two different NaNs (two NaN samples, or a
// NaN sample and the NaN of +inf + -inf), IEEE 754 leaves open which payload the result
// carries, and the compiler may put either operand of an addition first. The plain form
// itself gives different payloads there in the release and the sanitizer builds. Where a
// window holds two NaN sources the blurred values are therefore held to being NaN; wherever
// it holds at most one, to the bit, payload and sign included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "detection/blur_where_it_matters.h"
#include "detection/dilation.h"
#include "detection/gaussian_blur.h"
#include "detection/map_maximum.h"
#include "extraction/candidate_row.h"
#include "hwy/highway.h"
#include "hwy/targets.h"
#include "platform/ZOKPixelImageRef.h"
#include "test_support.h"

namespace {

using zok_test::Bits;

// --- Maps ------------------------------------------------------------------------------------

using Fill =
    std::function<float(int32_t x, int32_t y, int32_t width, int32_t height, std::mt19937& random)>;

float Float(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

/// Values a sum must carry through exactly: NaNs of different payloads and signs (one of them
/// signalling), infinities, signed zeros, subnormals and the extremes.
const float kSpecials[] = {Float(0x7FC00000u),
                           Float(0x7FC12345u),
                           Float(0xFFC00000u),
                           Float(0xFFD0000Fu),
                           Float(0x7F800001u),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           -0.0f,
                           0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           1e30f,
                           -1e-30f};

float Uniform(std::mt19937& random, float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
}

struct NamedFill {
    const char* name;
    Fill fill;
    /// Whether every blur window meets at most one NaN source, so that even the payloads of
    /// blurred NaNs are fixed.
    bool nanPayloadsFixed;
};

const NamedFill kFills[] = {
    {"signed noise",
     [](int32_t, int32_t, int32_t, int32_t, std::mt19937& random) {
         return Uniform(random, -8.0f, 8.0f);
     },
     true},
    {"borders unlike the inside",
     [](int32_t x, int32_t y, int32_t width, int32_t height, std::mt19937& random) {
         return 1000.0f * (x == 0) + 300.0f * (y == 0) + 70.0f * (x == width - 1) +
                9.0f * (y == height - 1) + Uniform(random, 0.0f, 1.0f);
     },
     true},
    {"noise with specials",
     [](int32_t, int32_t, int32_t, int32_t, std::mt19937& random) {
         if (std::uniform_int_distribution<int>(0, 29)(random) == 0) {
             return kSpecials[std::uniform_int_distribution<std::size_t>(
                 0, std::size(kSpecials) - 1)(random)];
         }
         return Uniform(random, -3.0f, 3.0f);
     },
     false},
    {"infinities of both signs",
     [](int32_t, int32_t, int32_t, int32_t, std::mt19937& random) {
         const int pick = std::uniform_int_distribution<int>(0, 9)(random);
         return pick == 0   ? std::numeric_limits<float>::infinity()
                : pick == 1 ? -std::numeric_limits<float>::infinity()
                            : Uniform(random, -1.0f, 1.0f);
     },
     true},
    {"NaNs of many payloads",
     [](int32_t, int32_t, int32_t, int32_t, std::mt19937& random) {
         const uint32_t payload = std::uniform_int_distribution<uint32_t>(1, 0x3FFFFFu)(random);
         const uint32_t sign = std::uniform_int_distribution<uint32_t>(0, 1)(random) << 31;
         return std::uniform_int_distribution<int>(0, 3)(random) == 0
                    ? Float(sign | 0x7FC00000u | payload)
                    : Uniform(random, 0.0f, 5.0f);
     },
     false},
    {"NaNs and infinities 28 apart",
     // No window of 27 x 27 reaches two of the NaNs, which differ in payload and sign.
     [](int32_t x, int32_t y, int32_t, int32_t, std::mt19937& random) {
         if (x % 28 == 3 && y % 28 == 5) {
             return Float(((x / 28 + y / 28) % 2 == 0 ? 0x7FC00000u : 0xFFC00000u) |
                          static_cast<uint32_t>(x * 131 + y * 7 + 1));
         }
         if (x % 28 == 17 && y % 28 == 19) {
             return std::numeric_limits<float>::infinity();
         }
         return Uniform(random, -2.0f, 2.0f);
     },
     true},
    {"all negative",
     [](int32_t, int32_t, int32_t, int32_t, std::mt19937& random) {
         return Uniform(random, -5.0f, -0.5f);
     },
     true},
};

const NamedFill& FillNamed(const std::string& name) {
    for (const NamedFill& fill : kFills) {
        if (name == fill.name) {
            return fill;
        }
    }
    ADD_FAILURE() << "no fill named " << name;
    return kFills[0];
}

std::vector<float> MakeMap(const NamedFill& fill, int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<float> map(static_cast<std::size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            map[static_cast<std::size_t>(y) * width + x] = fill.fill(x, y, width, height, random);
        }
    }
    return map;
}

/// Sizes around what the kernels cut the map into: the blur window (27), the row groups, the
/// lane and block widths of every instruction set (1 to 32 floats), the dilation's frame of
/// two values, and maps smaller than any of them.
struct MapSize {
    int32_t width;
    int32_t height;
};
const MapSize kSizes[] = {{1, 1},  {2, 1},  {1, 2},   {3, 5},    {5, 3},   {4, 4},   {5, 5},
                          {6, 6},  {7, 7},  {13, 13}, {26, 27},  {27, 26}, {28, 29}, {15, 40},
                          {16, 9}, {17, 9}, {31, 6},  {32, 6},   {33, 6},  {47, 10}, {63, 5},
                          {64, 5}, {65, 5}, {97, 11}, {100, 61}, {1, 60},  {60, 1}};

enum class NanPayloads { kFixed, kOpen };

/// The first value whose bits differ, with its position, and how many differ. With open NaN
/// payloads a NaN matches any NaN.
void ExpectSameBits(const std::vector<float>& expected, const std::vector<float>& actual,
                    int32_t width, const std::string& what,
                    NanPayloads payloads = NanPayloads::kFixed) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    std::size_t mismatches = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const bool bothNan = std::isnan(expected[i]) && std::isnan(actual[i]);
        if (Bits(expected[i]) != Bits(actual[i]) && !(bothNan && payloads == NanPayloads::kOpen)) {
            first = mismatches == 0 ? i : first;
            ++mismatches;
        }
    }
    if (mismatches > 0) {
        ADD_FAILURE() << what << ": " << mismatches << " of " << expected.size()
                      << " values differ; the first at x " << first % width << ", y "
                      << first / width << ": expected " << expected[first] << " (0x" << std::hex
                      << Bits(expected[first]) << "), got " << actual[first] << " (0x"
                      << Bits(actual[first]) << ")" << std::dec;
    }
}

/// Runs `body` once for every instruction set the kernels were built for and this processor
/// runs, with the dispatch held to it, and checks that the kernels did run on it.
void ForEveryTarget(const std::function<void(const char* target)>& body) {
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (const int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        const char* name = hwy::TargetName(target);
        EXPECT_STREQ(GaussianBlurSimdTarget(), name);
        EXPECT_STREQ(DilationSimdTarget(), name);
        EXPECT_STREQ(CandidateRowSimdTarget(), name);
        body(name);
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(FastPaths, DispatchTakesTheBestTargetTheProcessorRuns) {
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    const char* best = hwy::TargetName(targets.front());  // listed best first
    EXPECT_STREQ(GaussianBlurSimdTarget(), best);
    EXPECT_STREQ(DilationSimdTarget(), best);
    std::printf("Highway dispatch: %s, best of %zu targets this processor runs\n",
                GaussianBlurSimdTarget(), targets.size());
}

// --- Blur ------------------------------------------------------------------------------------

/// Blurs `map` every fast way on every target and holds each result to the plain form's.
void ExpectBlursMatchPlain(const std::vector<float>& map, const BlurSettings& settings,
                           const std::string& label, NanPayloads payloads) {
    std::vector<float> plain;
    GaussianBlurPlain(map, plain, settings);

    std::vector<float> weightsOnce;
    GaussianBlurWeightsOnce(map, weightsOnce, settings);
    ExpectSameBits(plain, weightsOnce, settings.width, label + ", weights once", payloads);

    ZOKVisHDRILightProcessingImpl impl;
    ForEveryTarget([&](const char* target) {
        std::vector<float> simd(3, 7.0f);
        GaussianBlurSimd(map, simd, settings);
        ExpectSameBits(plain, simd, settings.width, label + ", SIMD on " + target, payloads);
        std::vector<float> member;
        impl.GaussianBlur(map, member, settings);
        ExpectSameBits(plain, member, settings.width, label + ", GaussianBlur on " + target,
                       payloads);
    });
}

NanPayloads PayloadsOf(const NamedFill& fill) {
    return fill.nanPayloadsFixed ? NanPayloads::kFixed : NanPayloads::kOpen;
}

TEST(GaussianBlurFastPaths, MatchPlainOnEveryMapAndTarget) {
    uint32_t seed = 1;
    for (const NamedFill& fill : kFills) {
        for (const MapSize size : kSizes) {
            const std::vector<float> map = MakeMap(fill, size.width, size.height, seed++);
            ExpectBlursMatchPlain(map, {5.0f, size.width, size.height},
                                  std::string(fill.name) + ", " + std::to_string(size.width) +
                                      " x " + std::to_string(size.height),
                                  PayloadsOf(fill));
        }
    }
}

TEST(GaussianBlurFastPaths, MatchPlainForOtherWindows) {
    // Radius 1 and 2 give windows narrower than a row group; 3 and 8 wider ones that are not
    // the usual 27.
    uint32_t seed = 500;
    for (const float sigma : {0.3f, 0.7f, 1.0f, 3.0f}) {
        for (const MapSize size : {MapSize{1, 1}, MapSize{5, 3}, MapSize{33, 17}, MapSize{9, 30}}) {
            for (const char* name : {"borders unlike the inside", "noise with specials",
                                     "NaNs and infinities 28 apart"}) {
                const NamedFill& fill = FillNamed(name);
                const std::vector<float> map = MakeMap(fill, size.width, size.height, seed++);
                ExpectBlursMatchPlain(map, {sigma, size.width, size.height},
                                      std::string(fill.name) + ", sigma " + std::to_string(sigma) +
                                          ", " + std::to_string(size.width) + " x " +
                                          std::to_string(size.height),
                                      PayloadsOf(fill));
            }
        }
    }
}

TEST(GaussianBlurFastPaths, MatchPlainOnTheMapOfA2KImage) {
    // 512 x 256 is the map of a 2048 x 1024 image at factor 4: whole blocks and row groups.
    for (const char* name : {"noise with specials", "NaNs and infinities 28 apart"}) {
        const NamedFill& fill = FillNamed(name);
        const std::vector<float> map = MakeMap(fill, 512, 256, 77);
        ExpectBlursMatchPlain(map, {5.0f, 512, 256}, std::string("512 x 256, ") + fill.name,
                              PayloadsOf(fill));
    }
}

TEST(GaussianBlurFastPaths, EmptyMapGivesEmptyResult) {
    for (const MapSize size : {MapSize{0, 0}, MapSize{0, 4}, MapSize{4, 0}}) {
        std::vector<float> blurred(5, 1.0f);
        GaussianBlurSimd({}, blurred, {5.0f, size.width, size.height});
        EXPECT_TRUE(blurred.empty()) << size.width << " x " << size.height;
    }
}

// --- Dilation --------------------------------------------------------------------------------

TEST(DilationFastPaths, PassMatchesPlainOnEveryMapAndTarget) {
    // The destination starts as a NaN no pass produces, so a position the fast pass skipped
    // shows up.
    const float unwritten = Float(0x7FBADBADu);
    ZOKVisHDRILightProcessingImpl impl;
    uint32_t seed = 1000;
    for (const NamedFill& fill : kFills) {
        for (const MapSize size : kSizes) {
            const std::vector<float> map = MakeMap(fill, size.width, size.height, seed++);
            std::vector<float> plain(map.size(), unwritten);
            DilatePassPlain(map, plain, size.width, size.height);
            const std::string label = std::string(fill.name) + ", " + std::to_string(size.width) +
                                      " x " + std::to_string(size.height);
            ForEveryTarget([&](const char* target) {
                std::vector<float> fast(map.size(), unwritten);
                impl.DilatePass(map, fast, size.width, size.height);
                ExpectSameBits(plain, fast, size.width, label + " on " + target);
            });
        }
    }
}

TEST(DilationFastPaths, MapMatchesRepeatedPlainPasses) {
    uint32_t seed = 2000;
    for (const MapSize size : {MapSize{100, 61}, MapSize{5, 5}, MapSize{33, 6}}) {
        const std::vector<float> map =
            MakeMap(FillNamed("noise with specials"), size.width, size.height, seed++);
        for (const int32_t passes : {0, 1, 2, 3}) {
            std::vector<float> expected = map;
            std::vector<float> next(map.size());
            for (int32_t pass = 0; pass < passes; ++pass) {
                DilatePassPlain(expected, next, size.width, size.height);
                expected.swap(next);
            }
            ForEveryTarget([&](const char* target) {
                ZOKVisHDRILightProcessingImpl impl;
                impl.dilationPasses = passes;
                std::vector<float> dilated = map;
                impl.DilateMap(dilated, size.width, size.height);
                ExpectSameBits(expected, dilated, size.width,
                               std::to_string(passes) + " passes, " + std::to_string(size.width) +
                                   " x " + std::to_string(size.height) + " on " + target);
            });
        }
    }
}

TEST(DilationFastPaths, MatchesPlainOnTheMapOfAn8KImage) {
    // 2048 x 1024 is the map of an 8192 x 4096 image at factor 4.
    const std::vector<float> map = MakeMap(FillNamed("noise with specials"), 2048, 1024, 99);
    std::vector<float> plain(map.size());
    DilatePassPlain(map, plain, 2048, 1024);
    ZOKVisHDRILightProcessingImpl impl;
    ForEveryTarget([&](const char* target) {
        std::vector<float> fast(map.size());
        impl.DilatePass(map, fast, 2048, 1024);
        ExpectSameBits(plain, fast, 2048, std::string("2048 x 1024 on ") + target);
    });
}

// --- Candidate rows --------------------------------------------------------------------------

TEST(CandidateRowFastPaths, MatchPlainOnEveryRowAndTarget) {
    // Widths either side of every lane count; pixels near the threshold, the specials, and
    // map bytes that are bright where the pixel is not and the other way round.
    const int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 200};
    const float thresholds[] = {1.4f,
                                0.0f,
                                -0.0f,
                                -1.0f,
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
    std::mt19937 random(20);
    std::uniform_real_distribution<float> near(0.0f, 2.8f);
    std::uniform_int_distribution<std::size_t> special(0, std::size(kSpecials) - 1);
    for (const int32_t channels : {3, 4}) {
        for (const int32_t width : widths) {
            std::vector<float> pixels(static_cast<std::size_t>(width) * channels);
            for (float& value : pixels) {
                value = random() % 5 == 0 ? kSpecials[special(random)] : near(random);
            }
            std::vector<uint8_t> map(static_cast<std::size_t>(width));
            for (uint8_t& byte : map) {
                byte = random() % 3 == 0 ? 255 : 0;
            }
            for (const float threshold : thresholds) {
                for (const uint8_t* mapBright : {static_cast<const uint8_t*>(nullptr),
                                                 static_cast<const uint8_t*>(map.data())}) {
                    std::vector<uint8_t> plain(static_cast<std::size_t>(width));
                    MarkCandidateRowPlain(pixels.data(), channels, width, mapBright, threshold,
                                          plain.data());
                    ForEveryTarget([&](const char* target) {
                        std::vector<uint8_t> fast(static_cast<std::size_t>(width), 7);
                        MarkCandidateRowSimd(pixels.data(), channels, width, mapBright, threshold,
                                             fast.data());
                        EXPECT_EQ(plain, fast)
                            << width << " pixels of " << channels << " channels, threshold "
                            << threshold << (mapBright != nullptr ? ", with map" : "") << " on "
                            << target;
                    });
                }
            }
        }
    }
}

// --- The blur where it matters ---------------------------------------------------------------

constexpr float kPlateau = 3.3f;

/// A dim map with a few bright spots, the shape of an environment's: most tiles far below
/// both a threshold and the maximum. With `specials`, NaNs, infinities and signed zeros too.
std::vector<float> SparseMap(int32_t width, int32_t height, uint32_t seed, bool specials) {
    std::mt19937 random(seed);
    std::vector<float> map(static_cast<std::size_t>(width) * height);
    for (float& value : map) {
        value = Uniform(random, -0.2f, 0.6f);
        if (specials && random() % 400 == 0) {
            value = kSpecials[random() % std::size(kSpecials)];
        }
    }
    // A plateau wider than the window, whose blurred values lie within rounding of its own:
    // there the bound is tight.
    const int32_t plateauX = width / 3;
    const int32_t plateauY = height / 3;
    for (int32_t y = plateauY; y < std::min(height, plateauY + 40); ++y) {
        for (int32_t x = plateauX; x < std::min(width, plateauX + 40); ++x) {
            map[static_cast<std::size_t>(y) * width + x] = kPlateau;
        }
    }
    for (int spot = 0; spot < 4; ++spot) {
        const auto cx = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
        const auto cy = static_cast<int32_t>(random() % static_cast<uint32_t>(height));
        const float peak = Uniform(random, 1.0f, 60.0f);
        for (int32_t y = std::max(0, cy - 3); y < std::min(height, cy + 4); ++y) {
            for (int32_t x = std::max(0, cx - 3); x < std::min(width, cx + 4); ++x) {
                map[static_cast<std::size_t>(y) * width + x] = peak;
            }
        }
    }
    return map;
}

TEST(BlurWhereItMatters, BrightCellsAndMaximumMatchTheWholeBlurOnEveryTarget) {
    // Every test the scan makes of the filtered map and its maximum, after 0, 1 or 2 dilation
    // passes, against the whole blur; thresholds around the spots' blurred values, at the
    // values themselves and a float either side, below every value and above every one.
    const MapSize sizes[] = {{300, 97}, {512, 256}, {130, 9}, {64, 4}, {60, 300}};
    uint32_t seed = 500;
    bool leftSomeOut = false;
    for (const MapSize size : sizes) {
        for (const bool specials : {false, true}) {
            const std::vector<float> map = SparseMap(size.width, size.height, seed++, specials);
            const BlurSettings settings{5.0f, size.width, size.height};
            std::vector<float> whole;
            GaussianBlurSimd(map, whole, settings);
            const float largest = MapMaximum(whole);
            std::vector<float> thresholds = {-1.0f,
                                             0.0f,
                                             0.3f,
                                             1.0f,
                                             1.4f,
                                             5.0f,
                                             1e30f,
                                             std::numeric_limits<float>::infinity(),
                                             std::numeric_limits<float>::quiet_NaN()};
            const int32_t centreX = std::min(size.width - 1, size.width / 3 + 20);
            const int32_t centreY = std::min(size.height - 1, size.height / 3 + 20);
            const float plateauCentre =
                whole[static_cast<std::size_t>(centreY) * size.width + centreX];
            for (const float near : {largest, whole[whole.size() / 3], 0.5f * largest, kPlateau,
                                     plateauCentre, kPlateau * (1.0f - 0x1p-13f)}) {
                thresholds.push_back(near);
                thresholds.push_back(std::nextafter(near, 0.0f));
                thresholds.push_back(std::nextafter(near, std::numeric_limits<float>::max()));
            }
            ForEveryTarget([&](const char* target) {
                for (const float threshold : thresholds) {
                    for (const int32_t passes : {0, 1, 2}) {
                        const std::string label =
                            std::to_string(size.width) + " x " + std::to_string(size.height) +
                            (specials ? " with specials" : "") + ", threshold " +
                            std::to_string(threshold) + ", " + std::to_string(passes) +
                            " passes on " + target;
                        std::vector<float> partial(3, 7.0f);
                        const double share =
                            BlurWhereItMatters(map, partial, settings, threshold, passes > 0);
                        leftSomeOut = leftSomeOut || share < 0.5;
                        ASSERT_EQ(partial.size(), map.size()) << label;
                        // What was blurred is the whole blur's bits.
                        for (std::size_t i = 0; i < map.size(); ++i) {
                            if (partial[i] != -std::numeric_limits<float>::infinity() ||
                                whole[i] == partial[i]) {
                                ASSERT_TRUE(Bits(partial[i]) == Bits(whole[i]) ||
                                            (std::isnan(partial[i]) && std::isnan(whole[i])))
                                    << label << ": value " << i;
                            }
                        }
                        std::vector<float> expected = whole;
                        for (int32_t pass = 0; pass < passes; ++pass) {
                            std::vector<float> nextWhole(map.size());
                            std::vector<float> nextPartial(map.size());
                            DilatePassPlain(expected, nextWhole, size.width, size.height);
                            DilatePassPlain(partial, nextPartial, size.width, size.height);
                            expected.swap(nextWhole);
                            partial.swap(nextPartial);
                        }
                        for (std::size_t i = 0; i < map.size(); ++i) {
                            ASSERT_EQ(expected[i] > threshold, partial[i] > threshold)
                                << label << ": cell " << i % size.width << ", " << i / size.width;
                        }
                        const float wholeMaximum = MapMaximum(expected);
                        const float partialMaximum = MapMaximum(partial);
                        EXPECT_TRUE(Bits(wholeMaximum) == Bits(partialMaximum) ||
                                    (std::isnan(wholeMaximum) && std::isnan(partialMaximum)))
                            << label << ": maximum " << wholeMaximum << " against "
                            << partialMaximum;
                    }
                }
            });
        }
    }
    EXPECT_TRUE(leftSomeOut) << "no case left a tile out: the test proves nothing";
}

/// Everything a host sees of one extraction: the lights, the map maximum, the processed image
/// and the pixel query, and the instance's mask.
struct Observed {
    ZOKVisHDRILightResult result;
    std::vector<float> processed;
    std::vector<uint8_t> mask;
    std::vector<float> queried;
};

Observed Extract(ZOKPixelImage* image, ZOKVisHDRILightParameters parameters, bool full) {
    ZOKVisHDRILightProcessingImpl impl;
    impl.fullDetectionMap = full;
    parameters.image = image;
    Observed seen;
    EXPECT_EQ(impl.ExtractLights(parameters, seen.result), 0);
    const ZOKPixelImageRef processed(std::exchange(seen.result.processedImage, nullptr));
    int32_t width = 0;
    int32_t height = 0;
    processed->GetSize(width, height);
    const float* pixels = processed->GetPixelData();
    seen.processed.assign(
        pixels, pixels + static_cast<std::size_t>(width) * height * processed->GetChannelCount());
    seen.mask = impl.candidateMask;
    for (int32_t y = 0; y < height; y += 7) {
        for (int32_t x = 0; x < width; x += 5) {
            ZOKVisColorf source;
            ZOKVisColorf after;
            impl.GetPixelColors(x, y, source, after);
            seen.queried.insert(seen.queried.end(), {source.red, source.green, source.blue,
                                                     after.red, after.green, after.blue});
        }
    }
    return seen;
}

TEST(BlurWhereItMatters, ExtractionsMatchTheWholeMapToTheBit) {
    // 1024 x 512 skies with a sun, lamps and noise, in both map modes, with and without the
    // dilation, at thresholds that keep lights, keep none and take almost everything.
    const auto sky = [](uint32_t seed, int32_t channels) {
        std::mt19937 random(seed);
        return zok_test::MakeImage(1024, 512, channels, [&](int32_t x, int32_t y) {
            const float glow = 0.2f + 0.3f * static_cast<float>(512 - y) / 512.0f;
            const float noise = Uniform(random, 0.0f, 0.05f);
            const bool sun = (x - 700) * (x - 700) + (y - 120) * (y - 120) < 40;
            const bool lamp = (x % 250 == 40 || x % 250 == 41) && y > 300 && y < 306;
            const float v = sun ? 500.0f : lamp ? 8.0f : glow + noise;
            return zok_test::Rgb{v, 0.9f * v, 0.7f * v + noise};
        });
    };
    struct Case {
        const char* name;
        float threshold;
        int32_t mode;
        uint8_t dilate;
        int32_t passes;
        int32_t channels;
    };
    const Case cases[] = {
        {"defaults", 1.4f, 0, 1, 1, 3},          {"black-out", 1.4f, 1, 1, 1, 3},
        {"no dilation", 1.4f, 0, 0, 1, 3},       {"two passes", 3.0f, 0, 1, 2, 4},
        {"no pass", 1.4f, 0, 1, 0, 3},           {"above every value", 1e6f, 0, 1, 1, 3},
        {"below every value", 0.1f, 0, 1, 1, 3}, {"largest channel", 5.0f, 2, 0, 1, 4},
    };
    uint32_t seed = 9;
    bool leftSomeOut = false;
    for (const Case& c : cases) {
        const zok_test::ImageRef image = sky(seed++, c.channels);
        ZOKVisHDRILightParameters parameters;
        parameters.threshold = c.threshold;
        parameters.mode = c.mode;
        parameters.dilateEnabled = c.dilate;
        parameters.dilationPasses = c.passes;
        parameters.lightsToKeep = 6;
        const Observed whole = Extract(image.get(), parameters, true);
        const Observed partial = Extract(image.get(), parameters, false);
        EXPECT_EQ(Bits(whole.result.mapMaximum), Bits(partial.result.mapMaximum)) << c.name;
        ASSERT_EQ(whole.result.lights.size(), partial.result.lights.size()) << c.name;
        for (std::size_t i = 0; i < whole.result.lights.size(); ++i) {
            const ZOKVisHDRILight& a = whole.result.lights[i];
            const ZOKVisHDRILight& b = partial.result.lights[i];
            EXPECT_EQ(Bits(a.verticalAngle), Bits(b.verticalAngle)) << c.name << ", light " << i;
            EXPECT_EQ(Bits(a.horizontalAngle), Bits(b.horizontalAngle)) << c.name;
            EXPECT_EQ(a.pixelCount, b.pixelCount) << c.name << ", light " << i;
            EXPECT_EQ(Bits(a.intensity), Bits(b.intensity)) << c.name << ", light " << i;
            EXPECT_EQ(Bits(a.colour.red), Bits(b.colour.red)) << c.name;
            EXPECT_EQ(Bits(a.colour.green), Bits(b.colour.green)) << c.name;
            EXPECT_EQ(Bits(a.colour.blue), Bits(b.colour.blue)) << c.name;
        }
        ExpectSameBits(whole.processed, partial.processed, 1024 * c.channels,
                       std::string(c.name) + ", processed image");
        EXPECT_EQ(whole.mask, partial.mask) << c.name;
        ExpectSameBits(whole.queried, partial.queried, 6, std::string(c.name) + ", pixel query");

        ZOKVisHDRILightProcessingImpl impl;
        impl.CopyParameters(parameters);
        ZOKVisHDRILightResult result;
        impl.PrepareDetectionMap(image.get(), "", result);
        std::vector<float> partialMap;
        const double share =
            BlurWhereItMatters(impl.rawMap, partialMap, {5.0f, impl.mapWidth, impl.mapHeight},
                               c.threshold, c.dilate != 0 && c.passes > 0);
        leftSomeOut = leftSomeOut || share < 0.5;
    }
    EXPECT_TRUE(leftSomeOut) << "no extraction left a tile out: the test proves nothing";
}

}  // namespace

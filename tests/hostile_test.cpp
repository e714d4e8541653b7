// Hostile settings and hostile pixels, end to end: each case of one table names what the host
// hands over and the outcome it must get, a result code and sound values, never a crash or a
// hang. With ZOK_LARGE_TESTS=1 the large-image cases run too and print time and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;
using zok_test::IsolatedPixels;
using zok_test::kInf;
using zok_test::kNaN;
using zok_test::Rgb;

// Runs one extraction per table row on a synthetic 64 x 32 picture and compares what comes back
// with the outcome stored in that row. A row carries a picture builder and a function that spoils
// the default parameters. The extraction starts from a result filled with marker values, so a
// field the library left alone can be told from one it wrote. Code, lights, map maximum, processed
// pixels and point queries are then checked in that order, the queries on the instance that ran
// the extraction. Two further tests measure time and memory on much larger pictures and are
// skipped unless requested.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;
constexpr int32_t kAllPixels = kWidth * kHeight;
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr double kHalfPi = 1.5707963267948966;

// Pictures

/// A dim background with three bright spots: 3 x 3 of (6, 6, 6), 2 x 2 of (4, 3, 2) and one
/// pixel of (3, 3, 3). The detection map stays far below the default threshold, so the
/// default extraction finds exactly the spots, ranked 9, 4 and 1 pixels.
Rgb SpotPixel(int32_t x, int32_t y, Rgb background) {
    // The three spots lie far apart, so they stay separate regions, and their different sizes make
    // the ranking by pixel count unambiguous. A pixel outside them gets the caller's background,
    // which is how the hostile variants change the surroundings without moving the expected
    // lights.
    if (x >= 10 && x <= 12 && y >= 8 && y <= 10) {
        return {6.0f, 6.0f, 6.0f};
    }
    if (x >= 40 && x <= 41 && y >= 20 && y <= 21) {
        return {4.0f, 3.0f, 2.0f};
    }
    if (x == 55 && y == 5) {
        return {3.0f, 3.0f, 3.0f};
    }
    return background;
}

// Three channels are required here: the later checks compare three floats per pixel.
ImageRef SpotsOn(Rgb background) {
    return zok_test::MakeImage(kWidth, kHeight, 3, [background](int32_t x, int32_t y) {
        return SpotPixel(x, y, background);
    });
}

ImageRef Spots() {
    return SpotsOn({0.05f, 0.05f, 0.05f});
}

/// The spots with some background pixels replaced.
ImageRef SpotsWith(std::initializer_list<std::pair<int32_t, Rgb>> pixels) {
    // The index of a replacement is row-major. 16 * kWidth + 30 is 1054, which splits into column
    // 1054 % 64 = 30 and row 1054 / 64 = 16. Replacements should stay off the spots, since the
    // table expects the spots' pixel counts unchanged.
    ImageRef image = Spots();
    for (const auto& [index, colour] : pixels) {
        float* p = zok_test::PixelAt(image.get(), index % kWidth, index / kWidth);
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
    }
    return image;
}

// One pixel is NaN throughout, the other only in green. The second matters because a single NaN
// channel already makes the weighted luminance NaN, although red and blue are ordinary numbers.
ImageRef SpotsWithNaN() {
    return SpotsWith(
        {{16 * kWidth + 30, {kNaN, kNaN, kNaN}}, {3 * kWidth + 60, {1.0f, kNaN, 0.0f}}});
}
ImageRef SpotsWithPlusInf() {
    return SpotsWith({{16 * kWidth + 30, {kInf, kInf, kInf}}});
}
ImageRef SpotsWithMinusInf() {
    return SpotsWith({{16 * kWidth + 30, {-kInf, -kInf, -kInf}}});
}
// All three channels are negative, so the background luminance is negative too and the spots
// remain the only bright pixels.
ImageRef SpotsOnNegative() {
    return SpotsOn({-1.0f, -0.5f, -2.0f});
}
// All three values lie below the smallest normal float, about 1.18e-38, so the background is
// denormal but not zero.
ImageRef SpotsOnDenormal() {
    return SpotsOn({1e-40f, std::numeric_limits<float>::denorm_min(), 1e-39f});
}
ImageRef Black() {
    return zok_test::MakeUniformImage(kWidth, kHeight, 3, {0.0f, 0.0f, 0.0f});
}
ImageRef AllBright() {
    return zok_test::MakeUniformImage(kWidth, kHeight, 3, {5.0f, 5.0f, 5.0f});
}

// The table stores a picture builder as a pointer to a function without arguments, so the fixed
// size is bound here.
ImageRef IsolatedPixelsSmall() {
    return IsolatedPixels(kWidth, kHeight);
}

// Expected outcomes

enum class MapMaximum {
    kUntouched,          ///< as the host left it
    kZero,               ///< exactly +0
    kFiniteNonNegative,  ///< a number, at least 0
    kPlusInfinity,
};

// Selects how strictly the processed picture is compared. kSource allows no changed pixel even
// when lights are reported, as with an unknown mode; kSound allows as many changed pixels as the
// reported lights contain.
enum class Processed {
    kNone,               ///< no processed image in the result
    kSource,             ///< bit for bit the source
    kSound,              ///< each pixel the source's or soundly removed; only kept pixels differ
    kRemovedEverywhere,  ///< kSound, and every pixel above the threshold is removed
};

// Applies to each light of a case alike. The exact variants compare bit patterns, so a negative
// zero does not pass for a positive one.
enum class Direction {
    kUnit,        ///< a unit vector
    kAsDefaults,  ///< bit for bit the direction of the default settings
    kPlusX,       ///< exactly (1, 0, 0)
    kNaN,         ///< all three NaN: a NaN setting has no direction to give
};

// What the removed light must add up to. A case can report lights with their pixel counts and
// still expect kNothing, when the mode removes nothing or the removed pixels were black.
enum class Energy {
    kRemoved,   ///< finite and positive
    kNothing,   ///< intensity 0 and colour (0, 0, 0, 1)
    kInfinite,  ///< intensity +infinity
};

// Rows are filled by position, so a new field must go at the end with a default, or the existing
// rows shift. The last two defaults describe an ordinary extraction, and rows name them only when
// they differ. The function pointers accept the table's lambdas because those capture nothing.
struct HostileCase {
    const char* name;
    ImageRef (*image)();
    void (*adjust)(ZOKVisHDRILightParameters&);
    int32_t code;
    /// Pixel counts of the lights, best first; nullopt: the host's list stays as it was.
    std::optional<std::vector<int32_t>> pixelCounts;
    MapMaximum mapMaximum;
    Processed processed;
    Direction direction = Direction::kUnit;
    Energy energy = Energy::kRemoved;
};

// These vectors are built at run time and copied into the table below, so they have to be defined
// before it in this file. The first is the second cut to two lights, which is what the default
// settings keep of the three spots.
const std::vector<int32_t> kTwoSpots = {9, 4};
const std::vector<int32_t> kThreeSpots = {9, 4, 1};
const std::vector<int32_t> kWholeImage = {kAllPixels};

void Defaults(ZOKVisHDRILightParameters&) {}

// Each row changes only what its name says, leaving the other settings at their defaults, so a
// failure points to one cause. An empty list of counts demands that the host's list was emptied,
// whereas nullopt demands that it was not touched. To add a case, choose a name of letters and
// digits that no other row uses, because it becomes part of the test name.
const HostileCase kCases[] = {
    // Threshold
    {"Defaults", Spots, Defaults, S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative,
     Processed::kSound},
    {"ThresholdNaN", Spots, [](ZOKVisHDRILightParameters& p) { p.threshold = kNaN; }, S_OK,
     std::vector<int32_t>{}, MapMaximum::kFiniteNonNegative, Processed::kSource},
    {"ThresholdPlusInfinity", Spots, [](ZOKVisHDRILightParameters& p) { p.threshold = kInf; }, S_OK,
     std::vector<int32_t>{}, MapMaximum::kFiniteNonNegative, Processed::kSource},
    {"ThresholdMinusInfinity", Spots, [](ZOKVisHDRILightParameters& p) { p.threshold = -kInf; },
     S_OK, kWholeImage, MapMaximum::kFiniteNonNegative, Processed::kRemovedEverywhere},
    {"ThresholdZero", Spots, [](ZOKVisHDRILightParameters& p) { p.threshold = 0.0f; }, S_OK,
     kWholeImage, MapMaximum::kFiniteNonNegative, Processed::kRemovedEverywhere},
    {"ThresholdNegative", Spots, [](ZOKVisHDRILightParameters& p) { p.threshold = -1.0f; }, S_OK,
     kWholeImage, MapMaximum::kFiniteNonNegative, Processed::kRemovedEverywhere},
    // Every black pixel is above a negative threshold; clamping must not divide by its zero
    // luminance.
    {"ThresholdNegativeOnBlack", Black, [](ZOKVisHDRILightParameters& p) { p.threshold = -1.0f; },
     S_OK, kWholeImage, MapMaximum::kZero, Processed::kRemovedEverywhere, Direction::kUnit,
     Energy::kNothing},
    // Counts and sizes
    {"LightsToKeepMinimum", Spots, [](ZOKVisHDRILightParameters& p) { p.lightsToKeep = kIntMin; },
     S_OK, kThreeSpots, MapMaximum::kFiniteNonNegative, Processed::kSound},
    {"LightsToKeepMaximum", Spots, [](ZOKVisHDRILightParameters& p) { p.lightsToKeep = kIntMax; },
     S_OK, kThreeSpots, MapMaximum::kFiniteNonNegative, Processed::kSound},
    {"ReductionFactorMaximum", Spots,
     [](ZOKVisHDRILightParameters& p) { p.reductionFactor = kIntMax; }, S_OK, kTwoSpots,
     MapMaximum::kZero, Processed::kSound},
    {"ReductionFactorZero", Spots, [](ZOKVisHDRILightParameters& p) { p.reductionFactor = 0; },
     E_FAIL, std::nullopt, MapMaximum::kUntouched, Processed::kNone},
    {"ReductionFactorNegative", Spots, [](ZOKVisHDRILightParameters& p) { p.reductionFactor = -1; },
     E_FAIL, std::nullopt, MapMaximum::kUntouched, Processed::kNone},
    {"DilationPassesNegative", Spots, [](ZOKVisHDRILightParameters& p) { p.dilationPasses = -1; },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound},
    {"DilationPassesThousands", Spots,
     [](ZOKVisHDRILightParameters& p) { p.dilationPasses = 5000; }, S_OK, kTwoSpots,
     MapMaximum::kFiniteNonNegative, Processed::kSound},
    {"ModeMinimum", Spots, [](ZOKVisHDRILightParameters& p) { p.mode = kIntMin; }, S_OK, kTwoSpots,
     MapMaximum::kFiniteNonNegative, Processed::kSource, Direction::kUnit, Energy::kNothing},
    {"ModeMaximum", Spots, [](ZOKVisHDRILightParameters& p) { p.mode = kIntMax; }, S_OK, kTwoSpots,
     MapMaximum::kFiniteNonNegative, Processed::kSource, Direction::kUnit, Energy::kNothing},
    // Dome and orientation
    {"DomeRadiusNaN", Spots,
     [](ZOKVisHDRILightParameters& p) {
         p.domeRadius = kNaN;
         // The height is not zero, so a dome that was applied would shift the directions. Matching
         // the default directions bit for bit then shows that a NaN radius leaves the dome out.
         p.domeHeight = 0.5f;
     },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kAsDefaults},
    {"DomeRadiusPlusInfinity", Spots,
     [](ZOKVisHDRILightParameters& p) {
         p.domeRadius = kInf;
         p.domeHeight = 0.5f;
     },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kUnit},
    {"DomeRadiusMinusInfinity", Spots,
     [](ZOKVisHDRILightParameters& p) {
         p.domeRadius = -kInf;
         p.domeHeight = 0.5f;
     },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kAsDefaults},
    {"DomeHeightNaN", Spots,
     [](ZOKVisHDRILightParameters& p) {
         // A finite positive radius puts the dome in use, so the NaN height reaches the direction.
         // With a radius that switches the dome off, the bad height would have no effect to
         // observe.
         p.domeRadius = 2.0f;
         p.domeHeight = kNaN;
     },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kNaN},
    {"DomeHeightPlusInfinity", Spots,
     [](ZOKVisHDRILightParameters& p) {
         p.domeRadius = 2.0f;
         p.domeHeight = kInf;
     },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kNaN},
    {"DomeHeightMinusInfinity", Spots,
     [](ZOKVisHDRILightParameters& p) {
         p.domeRadius = 2.0f;
         p.domeHeight = -kInf;
     },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kNaN},
    {"OrientationZero", Spots,
     [](ZOKVisHDRILightParameters& p) {
         // A zero matrix turns any finite direction into the zero vector, which has no length to
         // divide by. The expected answer is the fixed direction (1, 0, 0) instead of NaN.
         p.orientation = ZOKMathTransformation(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
     },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kPlusX},
    {"OrientationZeroWithDome", Spots,
     [](ZOKVisHDRILightParameters& p) {
         p.orientation = ZOKMathTransformation(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
         // The dome is switched on as well, to show that its offset does not give the zero vector
         // a direction again.
         p.domeRadius = 2.0f;
         p.domeHeight = 0.5f;
     },
     S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kPlusX},
    {"OrientationNaN", Spots,
     [](ZOKVisHDRILightParameters& p) { p.orientation.m[1][2] = std::nan(""); }, S_OK, kTwoSpots,
     MapMaximum::kFiniteNonNegative, Processed::kSound, Direction::kNaN},
    // Pixels. A NaN or an infinity in a reduced pixel spreads over the whole blurred map of
    // this small image; the dilation then turns NaN and minus infinity into 0.
    {"PixelsNaN", SpotsWithNaN, Defaults, S_OK, kTwoSpots, MapMaximum::kZero, Processed::kSound},
    {"PixelPlusInfinity", SpotsWithPlusInf, Defaults, S_OK, kWholeImage, MapMaximum::kPlusInfinity,
     Processed::kSound, Direction::kUnit, Energy::kInfinite},
    {"PixelMinusInfinity", SpotsWithMinusInf, Defaults, S_OK, kTwoSpots, MapMaximum::kZero,
     Processed::kSound},
    {"PixelsNegative", SpotsOnNegative, Defaults, S_OK, kTwoSpots, MapMaximum::kZero,
     Processed::kSound},
    {"PixelsDenormal", SpotsOnDenormal, Defaults, S_OK, kTwoSpots, MapMaximum::kFiniteNonNegative,
     Processed::kSound},
    {"AllBright", AllBright, Defaults, S_OK, kWholeImage, MapMaximum::kFiniteNonNegative,
     Processed::kRemovedEverywhere},
    {"AllBrightBlackedOut", AllBright, [](ZOKVisHDRILightParameters& p) { p.mode = 1; }, S_OK,
     kWholeImage, MapMaximum::kFiniteNonNegative, Processed::kRemovedEverywhere},
    {"IsolatedPixels", IsolatedPixelsSmall, Defaults, S_OK, std::vector<int32_t>{1, 1},
     MapMaximum::kFiniteNonNegative, Processed::kSound},
    {"IsolatedPixelsAllKept", IsolatedPixelsSmall,
     [](ZOKVisHDRILightParameters& p) { p.lightsToKeep = -1; }, S_OK,
     std::vector<int32_t>(kAllPixels / 4, 1), MapMaximum::kFiniteNonNegative,
     Processed::kRemovedEverywhere},
};

// Running a case

constexpr uint32_t kSentinelBits = 0x7fc0deadu;

// The pattern is a quiet NaN with a recognisable payload. NaN never equals itself, so an untouched
// value has to be recognised by its bits and not with ==; an ordinary NaN result has other bits
// and is not mistaken for it.
float Sentinel() {
    return std::bit_cast<float>(kSentinelBits);
}

// Fills the result as a host might have left it. The count of -77 cannot come from a real region,
// so finding it afterwards, alone in the list, proves that the list was neither cleared nor
// appended to.
ZOKVisHDRILightResult SentinelResult() {
    ZOKVisHDRILightResult result;
    result.mapMaximum = Sentinel();
    ZOKVisHDRILight light;
    light.pixelCount = -77;
    result.lights.push_back(light);
    return result;
}

// The result holds a plain pointer to the processed image, and the reference beside it keeps that
// image alive. Use result.processedImage only while the Outcome, or a copy of its reference, still
// exists.
struct Outcome {
    int32_t code = 0;
    ZOKVisHDRILightResult result;
    ImageRef processed;  ///< the host's reference from the result
};

std::unique_ptr<ZOKIVisHDRILightProcessing> NewInstance() {
    return std::unique_ptr<ZOKIVisHDRILightProcessing>(
        ZOKIVisHDRILightProcessing::CreateInstance());
}

// The markers must be set before the call, otherwise a failing extraction could not be told from
// one that wrote defaults. The instance belongs to the caller because it is queried afterwards
// about the image it took in. The returned image is wrapped at once, so it is released on
// whichever path the test leaves.
Outcome Extract(ZOKIVisHDRILightProcessing& instance, const ZOKVisHDRILightParameters& p) {
    Outcome outcome;
    outcome.result = SentinelResult();
    outcome.code = instance.ExtractLights(p, outcome.result);
    outcome.processed = ImageRef(outcome.result.processedImage);
    return outcome;
}

// The weights add up to 1, so a grey pixel has its own value as luminance, up to rounding; (4, 3,
// 2) gives 1.196 + 1.761 + 0.228 = 3.185. A NaN channel makes the sum NaN, and so do infinities of
// opposite sign.
float Luminance(const float* rgb) {
    return (rgb[0] * 0.299f + rgb[1] * 0.587f) + rgb[2] * 0.114f;
}

bool AllFinite(const float* rgb) {
    return std::isfinite(rgb[0]) && std::isfinite(rgb[1]) && std::isfinite(rgb[2]);
}

std::string PixelText(const char* what, int32_t x, int32_t y, const float* s, const float* q) {
    std::ostringstream text;
    text << what << " at column " << x << ", row " << y << ": source (" << s[0] << ", " << s[1]
         << ", " << s[2] << "), processed (" << q[0] << ", " << q[1] << ", " << q[2] << ")";
    return text.str();
}

/// The first unsound pixel, or an empty string. A pixel may keep its source value; otherwise
/// mode 0 scales it down to the threshold (never below 0, never up, never across 0, never to
/// a NaN or an infinity), mode 1 blacks it out, and other modes never change it.
std::string UnsoundPixel(ZOKPixelImage* source, ZOKPixelImage* processed,
                         const ZOKVisHDRILightParameters& p, bool everywhere, int64_t keptPixels) {
    int32_t width = 0, height = 0;
    source->GetSize(width, height);
    // A negative threshold clamps to 0, since light cannot be scaled below black. With a NaN
    // threshold std::max returns its first argument, so the target is NaN, the comparison for
    // clamped pixels fails, and a pixel changed in mode 0 is reported.
    const float target = std::max(p.threshold, 0.0f);
    // Scaling in float can land slightly above the target, so a relative margin is granted: 2e-5
    // at a threshold of 2. The tiny constant keeps the margin above zero when the target is 0.
    const float slack = target * 1e-5f + 1e-30f;
    int64_t changed = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float* s = zok_test::PixelAt(source, x, y);
            const float* q = zok_test::PixelAt(processed, x, y);
            // Comparing bytes lets a kept NaN count as unchanged, which == would not, and counts a
            // change from -0 to +0 as a change.
            const bool same = std::memcmp(s, q, 3 * sizeof(float)) == 0;
            const bool blackedOut = q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f;
            const float luminance = Luminance(s);
            if (!same) {
                ++changed;
            }
            if (p.mode == 1) {
                if (!same && !blackedOut) {
                    return PixelText("a blacked-out pixel is not black", x, y, s, q);
                }
                // Here the whole picture must be black, whatever the luminance of a pixel. That
                // suits a picture that is bright throughout; a row with mode 1 and a dim
                // background has to use kSound instead.
                if (everywhere && !blackedOut) {
                    return PixelText("a bright pixel was not blacked out", x, y, s, q);
                }
                continue;
            }
            if (p.mode != 0) {
                if (!same) {
                    return PixelText("a mode that removes nothing changed a pixel", x, y, s, q);
                }
                continue;
            }
            // An unchanged pixel is acceptable unless full removal is demanded and it is brighter
            // than the target. A black pixel under a negative threshold passes, because 0 is not
            // greater than the clamped target 0.
            if (same) {
                if (everywhere && luminance > target) {
                    return PixelText("a pixel above the threshold was not clamped", x, y, s, q);
                }
                continue;
            }
            if (std::isnan(luminance)) {
                return PixelText("a pixel without luminance was changed", x, y, s, q);
            }
            // The comparison is negated so that a NaN on either side counts as a failure. For a
            // target of 2, the pixel (4, 3, 2) scaled by 2 / 3.185 becomes about (2.51, 1.88,
            // 1.26), whose luminance of 2 passes.
            if (!AllFinite(q) || !(Luminance(q) <= target + slack)) {
                return PixelText("a clamped pixel is not at or below the threshold", x, y, s, q);
            }
            // Luminance alone would miss one channel rising while another falls, so the channels
            // are checked separately. A result of zero may carry either sign. Source channels that
            // are not finite are left out, having no usable magnitude to compare with.
            for (int32_t k = 0; k < 3; ++k) {
                if (std::isfinite(s[k]) &&
                    (!(std::fabs(q[k]) <= std::fabs(s[k])) ||
                     (q[k] != 0.0f && std::signbit(q[k]) != std::signbit(s[k])))) {
                    return PixelText("a clamped channel grew or changed sign", x, y, s, q) +
                           ", channel " + std::to_string(k);
                }
            }
        }
    }
    // Regions that are found but not kept must get their source pixels back. With the default two
    // lights, 9 + 4 = 13 pixels may change; if the single-pixel spot stayed clamped there would be
    // 14. This is an upper bound, since a pixel of a kept light may keep its value.
    if (changed > keptPixels) {
        return std::to_string(changed) + " pixels changed but the lights hold only " +
               std::to_string(keptPixels) + ": a region was not restored";
    }
    return {};
}

void ExpectSoundLights(const HostileCase& c, const std::vector<ZOKVisHDRILight>& lights,
                       const std::vector<ZOKVisHDRILight>& defaults) {
    for (std::size_t i = 0; i < lights.size(); ++i) {
        SCOPED_TRACE("light " + std::to_string(i));
        const ZOKVisHDRILight& light = lights[i];
        // The horizontal range is one full turn starting at minus a quarter turn, the vertical one
        // half a turn centred on 0. These bounds hold in the cases with a NaN orientation or dome
        // height too, and a NaN angle fails them because it compares false.
        EXPECT_GE(light.verticalAngle, -kHalfPi - 1e-6);
        EXPECT_LE(light.verticalAngle, kHalfPi + 1e-6);
        EXPECT_GE(light.horizontalAngle, -kHalfPi - 1e-6);
        EXPECT_LE(light.horizontalAngle, 3 * kHalfPi + 1e-6);
        EXPECT_EQ(light.colour.alpha, 1.0f);

        const ZOKMathDirectionf& d = light.direction;
        switch (c.direction) {
            case Direction::kUnit: {
                // The squares are summed in double, so the tolerance covers only the rounding of
                // the stored float components.
                const double length =
                    std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                              static_cast<double>(d.z) * d.z);
                EXPECT_NEAR(length, 1.0, 1e-6) << d.x << ", " << d.y << ", " << d.z;
                break;
            }
            case Direction::kAsDefaults:
                // The list of defaults is filled only for this kind of case, and may be shorter if
                // the default extraction failed. The assertion leaves this function before the
                // lines below index past its end.
                ASSERT_LT(i, defaults.size());
                EXPECT_EQ(Bits(d.x), Bits(defaults[i].direction.x));
                EXPECT_EQ(Bits(d.y), Bits(defaults[i].direction.y));
                EXPECT_EQ(Bits(d.z), Bits(defaults[i].direction.z));
                break;
            case Direction::kPlusX:
                EXPECT_EQ(Bits(d.x), Bits(1.0f));
                EXPECT_EQ(Bits(d.y), Bits(0.0f));
                EXPECT_EQ(Bits(d.z), Bits(0.0f));
                break;
            case Direction::kNaN:
                // A single NaN component is not enough: a direction that is partly usable would
                // mislead the host.
                EXPECT_TRUE(std::isnan(d.x) && std::isnan(d.y) && std::isnan(d.z))
                    << d.x << ", " << d.y << ", " << d.z;
                break;
        }

        const ZOKVisColorf& colour = light.colour;
        switch (c.energy) {
            case Energy::kRemoved:
                EXPECT_TRUE(std::isfinite(light.intensity) && light.intensity > 0.0f)
                    << light.intensity;
                EXPECT_TRUE(std::isfinite(colour.red) && std::isfinite(colour.green) &&
                            std::isfinite(colour.blue))
                    << colour.red << ", " << colour.green << ", " << colour.blue;
                break;
            case Energy::kNothing:
                EXPECT_EQ(light.intensity, 0.0f);
                EXPECT_EQ(colour.red, 0.0f);
                EXPECT_EQ(colour.green, 0.0f);
                EXPECT_EQ(colour.blue, 0.0f);
                break;
            case Energy::kInfinite:
                EXPECT_EQ(light.intensity, kInf);
                break;
        }
    }
}

/// Queries far outside the image answer for the nearest edge pixel; without an image taken in
/// they write nothing.
void ExpectPixelQueries(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage* source,
                        ZOKPixelImage* processed, bool tookImage) {
    int32_t width = 0, height = 0;
    source->GetSize(width, height);
    // Each query pairs the requested position with the pixel that should answer. The corners use
    // the extreme integers, so a clamp that first adds or subtracts could overflow; the centre,
    // (32, 16) here, shows that positions inside the image are not moved.
    const struct {
        int32_t x, y, cx, cy;
    } kQueries[] = {
        {kIntMin, kIntMin, 0, 0},
        {kIntMax, kIntMax, width - 1, height - 1},
        {kIntMin, kIntMax, 0, height - 1},
        {width / 2, height / 2, width / 2, height / 2},
    };
    for (const auto& q : kQueries) {
        SCOPED_TRACE("query " + std::to_string(q.x) + ", " + std::to_string(q.y));
        // Both colours start with the marker in each channel, so a call that writes nothing leaves
        // it readable. Bits are compared further down too, because the pixel asked for could hold
        // a NaN.
        ZOKVisColorf sourceColour(Sentinel(), Sentinel(), Sentinel(), Sentinel());
        ZOKVisColorf processedColour = sourceColour;
        instance.GetPixelColors(q.x, q.y, sourceColour, processedColour);
        if (!tookImage) {
            EXPECT_EQ(Bits(sourceColour.red), kSentinelBits);
            EXPECT_EQ(Bits(processedColour.red), kSentinelBits);
            continue;
        }
        const float* s = zok_test::PixelAt(source, q.cx, q.cy);
        EXPECT_EQ(Bits(sourceColour.red), Bits(s[0]));
        EXPECT_EQ(Bits(sourceColour.green), Bits(s[1]));
        EXPECT_EQ(Bits(sourceColour.blue), Bits(s[2]));
        EXPECT_EQ(sourceColour.alpha, 1.0f);
        // Stops before a null image is read; an extraction that took the source in must also have
        // handed out a processed image.
        ASSERT_NE(processed, nullptr);
        const float* r = zok_test::PixelAt(processed, q.cx, q.cy);
        EXPECT_EQ(Bits(processedColour.red), Bits(r[0]));
        EXPECT_EQ(Bits(processedColour.green), Bits(r[1]));
        EXPECT_EQ(Bits(processedColour.blue), Bits(r[2]));
        EXPECT_EQ(processedColour.alpha, 1.0f);
    }
}

// GoogleTest finds this through the namespace of HostileCase, so it has to stay beside the type.
// Without it a failure would print the row as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsWithItsExpectedOutcome) {
    const HostileCase& c = GetParam();
    ImageRef source = c.image();
    ZOKVisHDRILightParameters parameters;
    // The image is set before the row's function runs, so that function sees complete parameters
    // and can override any of them.
    parameters.image = source.get();
    c.adjust(parameters);

    auto instance = NewInstance();
    const Outcome outcome = Extract(*instance, parameters);
    const ZOKVisHDRILightResult& result = outcome.result;
    // A wrong code ends the test here, since the remaining expectations only make sense for the
    // expected outcome.
    ASSERT_EQ(outcome.code, c.code);

    // Lights
    if (!c.pixelCounts) {
        ASSERT_EQ(result.lights.size(), 1u);
        EXPECT_EQ(result.lights[0].pixelCount, -77) << "the host's light list was touched";
    } else {
        std::vector<int32_t> counts;
        for (const ZOKVisHDRILight& light : result.lights) {
            counts.push_back(light.pixelCount);
        }
        // The comparison includes the order, so it checks the ranking as well as the sizes. A list
        // that was appended to without being cleared would show -77 in front.
        EXPECT_EQ(counts, *c.pixelCounts);
        std::vector<ZOKVisHDRILight> defaults;
        if (c.direction == Direction::kAsDefaults) {
            ZOKVisHDRILightParameters plain;
            plain.image = source.get();
            // The reference directions come from a second instance. Running the plain settings on
            // the first would replace its stored images, and the pixel queries at the end would
            // then answer for the wrong extraction.
            auto other = NewInstance();
            defaults = Extract(*other, plain).result.lights;
        }
        ExpectSoundLights(c, result.lights, defaults);
    }

    // Map maximum
    const float maximum = result.mapMaximum;
    switch (c.mapMaximum) {
        case MapMaximum::kUntouched:
            EXPECT_EQ(Bits(maximum), kSentinelBits);
            break;
        case MapMaximum::kZero:
            EXPECT_EQ(Bits(maximum), Bits(0.0f)) << maximum;
            break;
        case MapMaximum::kFiniteNonNegative:
            EXPECT_TRUE(std::isfinite(maximum) && maximum >= 0.0f) << maximum;
            break;
        case MapMaximum::kPlusInfinity:
            EXPECT_EQ(maximum, kInf);
            break;
    }

    // Processed image
    if (c.processed == Processed::kNone) {
        EXPECT_EQ(result.processedImage, nullptr);
    } else {
        ASSERT_NE(result.processedImage, nullptr);
        int32_t width = 0, height = 0;
        result.processedImage->GetSize(width, height);
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        int64_t keptPixels = 0;
        for (const ZOKVisHDRILight& light : result.lights) {
            keptPixels += light.pixelCount;
        }
        if (c.processed == Processed::kSource) {
            // Lights may still be listed here, for example two with an unknown mode, but none of
            // their pixels may change. A budget of 0 makes a single changed pixel a failure.
            keptPixels = 0;
        }
        EXPECT_EQ(UnsoundPixel(source.get(), result.processedImage, parameters,
                               c.processed == Processed::kRemovedEverywhere, keptPixels),
                  "");
    }

    ExpectPixelQueries(*instance, source.get(), result.processedImage,
                       c.processed != Processed::kNone);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits or underscores. They let one row be run alone through a test
                             // filter.
                             return std::string(info.param.name);
                         });

// Large images, on demand

bool LargeTestsWanted() {
    // An unset variable yields a null pointer, which must be tested before a string is built from
    // it. Only the exact text 1 enables the tests.
    const char* wanted = std::getenv("ZOK_LARGE_TESTS");
    return wanted != nullptr && std::string(wanted) == "1";
}

/// A value in kB from /proc/self/status ("VmRSS", "VmHWM"); 0 where there is none.
int64_t StatusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can only match at the start of the line, which makes
        // this a prefix test. For a line such as VmHWM: 2048 kB, the number conversion skips the
        // blanks after the colon and stops at the unit, giving 2048.
        if (line.rfind(key + ":", 0) == 0) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    return 0;
}

/// Resets the peak resident size to the current one, so that VmHWM measures what follows.
void ResetPeakMemory() {
    // Writing 5 asks the Linux kernel to reset the peak. The text may sit in the stream's buffer
    // until the stream closes at the end of this function, so the reset has happened by the time
    // the caller measures. Where the file does not exist the write fails silently.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct Measured {
    double seconds = 0;
    int64_t peakBytes = 0;   ///< peak resident size during the extraction
    int64_t addedBytes = 0;  ///< that peak above the resident size before it
};

// The order matters: the peak is reset and the resident size read after the source and the
// instance exist, so neither counts as added memory. The peak is read last and includes buffers
// that were already freed. The outcome goes to the caller, who keeps the processed image. Without
// the status file both readings are 0 and the memory figures mean nothing.
Measured MeasureExtraction(const ZOKVisHDRILightParameters& parameters, Outcome& outcome) {
    auto instance = NewInstance();
    ResetPeakMemory();
    const int64_t before = StatusKilobytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    outcome = Extract(*instance, parameters);
    const auto end = std::chrono::steady_clock::now();
    Measured m;
    m.seconds = std::chrono::duration<double>(end - start).count();
    m.peakBytes = StatusKilobytes("VmHWM") * 1024;
    m.addedBytes = m.peakBytes - before * 1024;
    return m;
}

TEST(LargeImage, IsolatedPixelsAtFullSize) {
    if (!LargeTestsWanted()) {
        GTEST_SKIP() << "set ZOK_LARGE_TESTS=1";
    }
    constexpr int32_t width = 4096;
    constexpr int32_t height = 2048;
    // One region is expected for each 2 x 2 block, so 2048 * 1024 = 2097152 regions. That many
    // tiny lights stresses the bookkeeping per region, not the pixel loops.
    constexpr std::size_t regions = static_cast<std::size_t>(width / 2) * (height / 2);
    ImageRef source = IsolatedPixels(width, height);
    // Every region kept, and all but two restored.
    for (const int32_t keep : {-1, 2}) {
        ZOKVisHDRILightParameters parameters;
        parameters.image = source.get();
        parameters.lightsToKeep = keep;
        Outcome outcome;
        const Measured m = MeasureExtraction(parameters, outcome);
        ASSERT_EQ(outcome.code, S_OK);
        EXPECT_EQ(outcome.result.lights.size(), keep < 0 ? regions : 2u);
        std::cout << "isolated pixels " << width << " x " << height << ", lightsToKeep " << keep
                  << ": " << outcome.result.lights.size() << " lights, " << m.seconds << " s, peak "
                  << m.peakBytes / (1 << 20) << " MiB, " << m.addedBytes / (1 << 20)
                  << " MiB above the source\n";
    }
}

/// A sky: a vertical gradient with a sun and two lamps, and a ground.
ImageRef LargeSky(int32_t width, int32_t height) {
    ImageRef image(ZOKPixelImage::Create(width, height, ZOKPixelImage::kFormatRGBFloat));
    float* data = image->GetPixelData();
    for (int32_t y = 0; y < height; ++y) {
        const float t = static_cast<float>(y) / static_cast<float>(height);
        for (int32_t x = 0; x < width; ++x) {
            float* p = data + (static_cast<std::size_t>(y) * width + x) * 3;
            // At 16384 x 8192 the sun is a disc of radius 60 around (5461, 1638). The lamps are
            // centred on row 5461 at columns 12288 and 2048, about 39 and 23 pixels wide, so the
            // picture has three bright areas of clearly different size.
            const float dx = static_cast<float>(x - width / 3);
            const float dy = static_cast<float>(y - height / 5);
            const bool sun = dx * dx + dy * dy < 60.0f * 60.0f;
            const bool lamp = (std::abs(x - width * 3 / 4) < 20 || std::abs(x - width / 8) < 12) &&
                              std::abs(y - height * 2 / 3) < 16;
            // The sky fades from 0.8 at the top to 0.3 at the middle row, and the ground is a
            // constant 0.2. Both stay far below the lamps.
            const float sky = t < 0.5f ? 0.8f - t : 0.2f;
            p[0] = sun ? 900.0f : lamp ? 40.0f : sky * 0.7f;
            p[1] = sun ? 850.0f : lamp ? 30.0f : sky * 0.8f;
            p[2] = sun ? 700.0f : lamp ? 20.0f : sky;
        }
    }
    return image;
}

TEST(LargeImage, ExtractionStaysWithinItsBuffers) {
    if (!LargeTestsWanted()) {
        GTEST_SKIP() << "set ZOK_LARGE_TESTS=1";
    }
    constexpr int32_t width = 16384;
    constexpr int32_t height = 8192;
    ImageRef source = LargeSky(width, height);
    ASSERT_TRUE(source);
    ZOKVisHDRILightParameters parameters;
    parameters.image = source.get();
    Outcome outcome;
    const Measured m = MeasureExtraction(parameters, outcome);
    ASSERT_EQ(outcome.code, S_OK);
    // The picture has three bright areas, and the default settings keep two of them.
    EXPECT_EQ(outcome.result.lights.size(), 2u);

    // What the extraction has to hold beside the host's source: the processed copy, the mask,
    // the reduced copy and its maps (raw, filtered and the two buffers of a filter pass).
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // One map cell stands for a block of 4 x 4 pixels.
    const int64_t mapCells = pixels / 16;
    const int64_t sourceBytes = pixels * 3 * 4;
    // For 16384 x 8192 this is 1536 MiB for the processed copy, 128 MiB for a mask of one byte per
    // pixel, 96 MiB for the reduced copy and 128 MiB for four float maps, 1888 MiB in total.
    // Update the sum if the extraction gains or loses a buffer.
    const int64_t needed = sourceBytes + pixels + mapCells * 3 * 4 + 4 * mapCells * 4;
    std::cout << "sky " << width << " x " << height << ": " << m.seconds << " s, peak "
              << m.peakBytes / (1 << 20) << " MiB, " << m.addedBytes / (1 << 20)
              << " MiB above the source; the buffers need " << needed / (1 << 20) << " MiB (ratio "
              << static_cast<double>(m.addedBytes) / needed << ")\n";
    // Allows 5 percent, about 94 MiB here, for small allocations and page rounding. One additional
    // float map takes 32 MiB and would fit within that, while a second copy of the picture would
    // not.
    EXPECT_LE(m.addedBytes, needed + needed / 20);
}

}  // namespace

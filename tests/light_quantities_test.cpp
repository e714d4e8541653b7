// The physical quantities of a light, on synthetic skies whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/directions.h"
#include "scene/light_quantities.h"
#include "synthetic_sky.h"
#include "test_support.h"
#include "workflow/kept_light_quantities.h"

namespace {

using zok::scene::LightQuantities;
using zok::scene::Vector3;
using zok_test::DiscSky;
using zok_test::ImageRef;

// Radians in one degree: multiply to pass an angle to a trigonometric function, divide to turn an
// `acos` result back into degrees. 90 * kDegree is π/2.
constexpr double kDegree = std::numbers::pi / 180.0;

// One extraction with everything the checks read. The images stay here because the results are
// compared after the instance that made them is gone; `quantities` runs parallel to
// `result.lights`, so index 0 names the same light in both.
struct Extraction {
    ImageRef source;
    ImageRef processed;
    ZOKVisHDRILightResult result;
    std::vector<LightQuantities> quantities;
};

// Returns void and fills `run`, since the ASSERT macros can only leave a void function.
// `parameters` is taken by value, so setting the image here leaves the caller's copy untouched and
// one set of parameters can serve several runs.
void Extract(const DiscSky& sky, ZOKVisHDRILightParameters parameters, Extraction& run) {
    run.source = sky.Make();
    parameters.image = run.source.get();
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
        ZOKIVisHDRILightProcessing::CreateInstance());
    ASSERT_EQ(instance->ExtractLights(parameters, run.result), 0);
    run.processed = ImageRef(run.result.processedImage);
    // The quantities need the instance, the source and the finished result together, so they are
    // computed here, before `instance` is destroyed at the end of the function.
    run.quantities =
        zok_workflow::KeptLightQuantities(*instance, *run.source.get(), run.result, parameters);
    ASSERT_EQ(run.quantities.size(), run.result.lights.size());
    // The tests read element 0 of both lists, so an extraction that finds no light has to fail
    // here.
    ASSERT_GE(run.result.lights.size(), 1u);
}

double AngleDegrees(const Vector3& a, const Vector3& b) {
    // Rounding can push the dot product of two unit vectors just past 1, where `acos` gives NaN
    // and every comparison with the limit fails. The clamp makes that case an angle of 0.
    return std::acos(std::clamp(
               zok::scene::Dot(zok::scene::Normalised(a), zok::scene::Normalised(b)), -1.0, 1.0)) /
           kDegree;
}

/// The disc's own solid angle and the pixels' solid angle where the disc lies.
double DiscSolidAngle(const DiscSky& sky) {
    double sum = 0.0;
    for (int32_t y = 0; y < sky.height; ++y) {
        for (int32_t x = 0; x < sky.width; ++x) {
            if (sky.Inside(x, y)) {
                // The sum covers the disc as the pixel grid draws it, not the ideal circle, so it
                // matches what an extraction can find. A pixel's solid angle depends on its row
                // only, which is why x is not passed.
                sum += zok::scene::PixelSolidAngle(y, sky.width, sky.height);
            }
        }
    }
    return sum;
}

TEST(LightQuantities, OfADiscMatchTheSkyAndThePublicFields) {
    struct Case {
        const char* where;
        double elevation, azimuth, radius;
    } cases[] = {
        {"low sun", 5.0, 30.0, 4.0},
        {"high, off the axes", 50.0, 200.0, 3.0},
        {"across the left/right edge", 10.0, 88.0, 5.0},  // our +Y is the image's edge
    };
    for (const Case& c : cases) {
        DiscSky sky;
        sky.elevationDegrees = c.elevation;
        sky.azimuthDegrees = c.azimuth;
        sky.radiusDegrees = c.radius;
        Extraction run;
        Extract(sky, ZOKVisHDRILightParameters(), run);
        const ZOKVisHDRILight& light = run.result.lights[0];
        const LightQuantities& q = run.quantities[0];

        // The energy direction is the disc's centre, however the outline lies.
        EXPECT_LT(AngleDegrees(q.energyDirection, sky.Centre()), 0.3) << c.where;
        EXPECT_LT(AngleDegrees(q.imageEnergyDirection, sky.Centre()), 0.3) << c.where;

        // Every disc pixel lost energy: the solid angle is the disc's, the cone its radius.
        const double discSolidAngle = DiscSolidAngle(sky);
        // Both limits follow the disc: 2 % of its pixel sum for the solid angle, and 0.2° around
        // its radius for the cone.
        EXPECT_NEAR(q.solidAngle, discSolidAngle, discSolidAngle * 0.02) << c.where;
        EXPECT_NEAR(q.coneHalfAngle, c.radius, 0.2) << c.where;

        // E from the public fields: b = 5·Y(colour) − 4π·intensity, E = 1.25·colour − 0.25·b.
        const double y =
            zok::scene::Luminance({light.colour.red, light.colour.green, light.colour.blue});
        // The relation solved here is colour = 0.8·E + 0.2·b with the same b in each channel. For
        // a grey light with Y(colour) = 2 and π·intensity = 1, b = 10 − 4 = 6 and E = 2.5 − 1.5 =
        // 1, which is π·intensity again.
        const double b = 5.0 * y - 4.0 * std::numbers::pi * light.intensity;
        const double fromFields[3] = {1.25 * light.colour.red - 0.25 * b,
                                      1.25 * light.colour.green - 0.25 * b,
                                      1.25 * light.colour.blue - 0.25 * b};
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(q.irradiance[channel], fromFields[channel], fromFields[channel] * 1e-5)
                << c.where << ", channel " << channel;
        }
        // And, roughly, the disc's radiance above the clamp times its solid angle.
        EXPECT_GT(q.irradiance[0], 0.9 * (sky.disc.r - 2.0) * discSolidAngle) << c.where;
        // The ceiling leaves the clamp out: a light cannot take more than the disc's whole
        // radiance.
        EXPECT_LT(q.irradiance[0], 1.0 * sky.disc.r * discSolidAngle) << c.where;
    }
}

TEST(LightQuantities, AngularDiameterIsTheDiscsWithOrWithoutAFaintGlow) {
    // A glow of 1 % of the disc's radiance out to 3 times its radius: a second moment would
    // read the disc 29 % larger; the half-energy angle barely moves.
    struct Case {
        // Narrow discs need fine images: 4096 pixels for 360° put about 5.7 pixels across 0.5°,
        // and 1024 put as many across 2°.
        double diameter;
        int32_t width;
    } cases[] = {{0.5, 4096}, {2.0, 1024}, {8.0, 512}, {20.0, 512}};
    for (const Case& c : cases) {
        for (const bool withGlow : {false, true}) {
            DiscSky sky;
            sky.width = c.width;
            sky.height = c.width / 2;
            sky.radiusDegrees = 0.5 * c.diameter;
            sky.disc = {20000.0f, 18000.0f, 16000.0f};
            if (withGlow) {
                sky.glowRadiusDegrees = 3.0 * sky.radiusDegrees;
                sky.glow = {200.0f, 180.0f, 160.0f};
            }
            Extraction run;
            Extract(sky, ZOKVisHDRILightParameters(), run);
            const LightQuantities& q = run.quantities[0];
            // Half of a uniform disc's energy lies within 0.707 of its radius. The glow adds 8 %
            // energy, which moves that to √0.54 = 0.735, about 4 % more: inside the 10 % limit,
            // while the 29 % of a second moment is outside.
            EXPECT_NEAR(q.angularDiameter, c.diameter, 0.1 * c.diameter)
                << c.diameter << "° disc" << (withGlow ? " with its glow" : "");
            if (withGlow) {
                // Shows that the glow really was taken into the light; otherwise the cone would
                // end near one disc radius and the diameter check would prove nothing about glows.
                EXPECT_GT(q.coneHalfAngle, 2.5 * sky.radiusDegrees) << "the cone holds the glow";
            }
        }
    }
}

TEST(LightQuantities, NormalIrradianceIsWhatASurfaceFacingTheLightReceives) {
    // A uniform disc of radius α gives a surface facing it ⟨cos⟩ = (1 + cos α) / 2 of Σ ΔL·dω.
    for (const double radius : {4.0, 20.0, 35.0}) {
        DiscSky sky;
        sky.radiusDegrees = radius;
        // At 40° even the 35° disc stays between 5° and 75° of elevation, clear of the horizon and
        // the zenith.
        sky.elevationDegrees = 40.0;
        Extraction run;
        Extract(sky, ZOKVisHDRILightParameters(), run);
        const LightQuantities& q = run.quantities[0];
        // The wide discs carry this check: the factor is 0.9096 at 35° and 0.9698 at 20°, but
        // 0.9988 at 4°, which is within the tolerance of 1. The radiance cancels in the ratio, so
        // one value serves all channels.
        const double meanCosine = 0.5 * (1.0 + std::cos(radius * kDegree));
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(q.normalIrradiance[channel] / q.irradiance[channel], meanCosine, 2e-3)
                << radius << "° disc, channel " << channel;
        }
    }
}

TEST(LightQuantities, SpreadOfARectangleHasItsAxesAndHalfSides) {
    struct Case {
        double longHalf, shortHalf, turn, elevation;
    } cases[] = {{20.0, 5.0, 30.0, 30.0}, {12.0, 3.0, -60.0, 10.0}, {25.0, 10.0, 90.0, 55.0}};
    for (const Case& c : cases) {
        // The extraction is written out because `Extract` takes a `DiscSky`.
        zok_test::RectangleSky sky;
        sky.longHalfDegrees = c.longHalf;
        sky.shortHalfDegrees = c.shortHalf;
        sky.turnDegrees = c.turn;
        sky.elevationDegrees = c.elevation;
        ZOKVisHDRILightParameters parameters;
        const ImageRef source = sky.Make();
        parameters.image = source.get();
        std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
            ZOKIVisHDRILightProcessing::CreateInstance());
        ZOKVisHDRILightResult result;
        ASSERT_EQ(instance->ExtractLights(parameters, result), 0);
        const ImageRef processed(result.processedImage);
        // Copies the first element out of the returned vector, which is gone at the end of the
        // statement; a reference to it would dangle.
        const LightQuantities q =
            zok_workflow::KeptLightQuantities(*instance, *source.get(), result, parameters)[0];
        Vector3 longAxis;
        Vector3 shortAxis;
        sky.Axes(longAxis, shortAxis);
        const std::string what = std::to_string(c.longHalf) + " x " + std::to_string(c.shortHalf);
        EXPECT_LT(AngleDegrees(q.energyDirection, sky.Centre()), 0.5) << what;
        // An axis has no sign, so the opposite vector counts as the same line. The absolute value
        // also keeps the product from going below 0, which leaves only the upper end to guard
        // against rounding.
        const double axisAngle =
            std::acos(std::min(1.0, std::abs(zok::scene::Dot(q.spread.majorAxis, longAxis)))) /
            kDegree;
        EXPECT_LT(axisAngle, 2.0) << what;
        EXPECT_NEAR(q.spread.majorHalfExtent, c.longHalf, 0.05 * c.longHalf) << what;
        EXPECT_NEAR(q.spread.minorHalfExtent, c.shortHalf, 0.08 * c.shortHalf) << what;
        // The spread is measured across the line of sight, so its minor axis must be perpendicular
        // to the energy direction.
        EXPECT_LT(std::abs(zok::scene::Dot(q.spread.minorAxis, q.energyDirection)), 1e-9);
    }
}

TEST(LightQuantities, FollowTheOrientationAndTheDomeCorrectionAsDirectionDoes) {
    DiscSky sky;
    ZOKVisHDRILightParameters turned;
    turned.orientation = ZOKMathTransformation::Rotation(ZOKMathVector(0, 0, 1), 90.0 * kDegree);
    ZOKVisHDRILightParameters domed;
    domed.domeHeight = 0.3f;
    domed.domeRadius = 1.0f;
    for (const ZOKVisHDRILightParameters& parameters : {turned, domed}) {
        Extraction plain;
        // The same sky with default parameters is the reference for both cases.
        Extract(sky, ZOKVisHDRILightParameters(), plain);
        Extraction run;
        Extract(sky, parameters, run);
        const LightQuantities& q = run.quantities[0];
        // The image-frame direction does not move; the scene one moves as `direction` does.
        EXPECT_LT(AngleDegrees(q.imageEnergyDirection, plain.quantities[0].imageEnergyDirection),
                  1e-9);
        const Vector3 expected =
            zok::scene::OrientedDirection(plain.quantities[0].imageEnergyDirection, parameters);
        // Near 1, the smallest nonzero angle `acos` can return is about 1e-6 degrees, so a limit
        // of 1e-9 asks for a dot product that rounds to 1.
        EXPECT_LT(AngleDegrees(q.energyDirection, expected), 1e-9);
        const Vector3 componentShift = zok::scene::OrientedDirection(
            zok::scene::DirectionOf(plain.result.lights[0]), parameters);
        EXPECT_LT(AngleDegrees(zok::scene::DirectionOf(run.result.lights[0]), componentShift),
                  1e-4);
        // Turning the light or correcting for the dome changes where it points, not how much of
        // the image it covers.
        EXPECT_DOUBLE_EQ(q.solidAngle, plain.quantities[0].solidAngle);
    }
}

TEST(LightQuantities, NothingRemovedGivesZeroAndTheComponentsDirection) {
    DiscSky sky;
    ZOKVisHDRILightParameters keepEverything;
    keepEverything.mode = 2;  // the largest-channel map, nothing removed
    Extraction run;
    Extract(sky, keepEverything, run);
    // With no energy removed there is nothing to average a direction from, so the light's own
    // direction is expected. The comparisons are exact: the zeros are true zeros and the direction
    // is the same value, not a recomputed one.
    const LightQuantities& q = run.quantities[0];
    EXPECT_EQ(q.irradiance[0], 0.0);
    EXPECT_EQ(q.solidAngle, 0.0);
    EXPECT_EQ(q.coneHalfAngle, 0.0);
    const Vector3 direction = zok::scene::DirectionOf(run.result.lights[0]);
    EXPECT_EQ(q.energyDirection.x, direction.x);
    EXPECT_EQ(q.energyDirection.y, direction.y);
    EXPECT_EQ(q.energyDirection.z, direction.z);
}

}  // namespace

// The energy audit: its integrals against a direct sum, its closure on the bundled images, and
// the findings when a split cannot close.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/energy_audit.h"
#include "scene/light_quantities.h"
#include "synthetic_sky.h"
#include "test_support.h"
#include "workflow/kept_light_quantities.h"

namespace {

using zok::scene::EnergyAudit;
using zok_test::ImageRef;

// One extraction together with its audit. `processed` wraps the same image that
// `result.processedImage` points to.
struct Audited {
    ImageRef processed;
    ZOKVisHDRILightResult result;
    EnergyAudit audit;
};

// Returns through `run` because a failed ASSERT leaves by a bare `return`, which needs a void
// function. That return ends only this function: the caller carries on with a default `audit`, so
// its own checks then fail too. `parameters` is a copy, so the caller's `image` field stays as it
// was.
void Audit(ZOKPixelImage* source, ZOKVisHDRILightParameters parameters, Audited& run) {
    parameters.image = source;
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
        ZOKIVisHDRILightProcessing::CreateInstance());
    ASSERT_EQ(instance->ExtractLights(parameters, run.result), 0);
    run.processed = ImageRef(run.result.processedImage);
    // Runs while `instance` is still alive, since the kept quantities are asked of the very
    // instance that made `run.result`, with the same source and parameters.
    run.audit = zok::scene::AuditEnergy(
        *source, run.result,
        zok_workflow::KeptLightQuantities(*instance, *source, run.result, parameters),
        parameters.solidAngleWeighting != 0);
}

TEST(EnergyAudit, SphereIntegralIsTheDirectSum) {
    // Each pixel's own colour, so that a swapped row, column or channel shows.
    constexpr int32_t kWidth = 24;
    constexpr int32_t kHeight = 10;
    const auto colour = [](int32_t x, int32_t y) {
        // For example, x 3 and y 2 give red 4, green 1 and blue (21 + 6) % 5 = 2.
        return zok_test::Rgb{1.0f + x, 0.5f * y, static_cast<float>((x * 7 + y * 3) % 5)};
    };
    const ImageRef image = zok_test::MakeImage(kWidth, kHeight, 4, colour);
    double expected[3] = {0, 0, 0};
    for (int32_t y = 0; y < kHeight; ++y) {
        // Latitude of the row's centre, hence the 0.5: with 10 rows of 18 degrees, row 0 lies at
        // +81 degrees and row 9 at -81, so the cosine stays positive.
        const double latitude = std::numbers::pi / 2 - std::numbers::pi * (y + 0.5) / kHeight;
        const double weight =
            (2 * std::numbers::pi / kWidth) * (std::numbers::pi / kHeight) * std::cos(latitude);
        for (int32_t x = 0; x < kWidth; ++x) {
            const zok_test::Rgb c = colour(x, y);
            expected[0] += c.r * weight;
            expected[1] += c.g * weight;
            expected[2] += c.b * weight;
        }
    }
    // Starts at a wrong count, so the zero expected below has to be written by the call.
    uint64_t nonFinite = 99;
    const zok::scene::Rgb sum = zok::scene::SphereIntegral(*image.get(), &nonFinite);
    for (int c = 0; c < 3; ++c) {
        // The tolerance is relative, which works because each channel's expected sum is above
        // zero.
        EXPECT_NEAR(sum[c], expected[c], expected[c] * 1e-14) << "channel " << c;
    }
    EXPECT_EQ(nonFinite, 0u);

    // A uniform sky of radiance 1 integrates to the sphere's 4π, to the midpoint rule's error.
    const ImageRef uniform = zok_test::MakeUniformImage(512, 256, 3, {1, 1, 1});
    // With 256 rows the step h is π/256 and the rule overshoots by about h²/24, or 6.3e-6 of 4π,
    // which is 7.9e-5. Half the rows would quadruple that and miss the tolerance.
    EXPECT_NEAR(zok::scene::SphereIntegral(*uniform.get())[1], 4 * std::numbers::pi, 1e-4);
}

TEST(EnergyAudit, ClosesOnTheBundledImages) {
    for (const char* name : zok_test::kBundledHdris) {
        const ImageRef source(ZOKPixelImage::CreateFromFile(
            ZOKString((zok_test::HdriDir() + "/" + name + ".exr").c_str()), ZOKReadOnly, 0));
        // Stops before `source.get()` is dereferenced in `Audit`.
        ASSERT_TRUE(source) << name;
        for (const int32_t lights : {2, -1}) {
            ZOKVisHDRILightParameters parameters;
            parameters.lightsToKeep = lights;
            Audited run;
            Audit(source.get(), parameters, run);
            const EnergyAudit& audit = run.audit;
            EXPECT_TRUE(audit.closes) << name << ", lights " << lights;
            for (int c = 0; c < 3; ++c) {
                EXPECT_LT(std::fabs(audit.relative[c]), 1e-9) << name << ", channel " << c;
                // A split that took no light out would leave the closure checks little to test.
                EXPECT_GT(audit.lights[c], 0.0) << name << ", channel " << c;
                // The component's single-precision energies say the same, to its precision.
                EXPECT_NEAR(audit.componentLights[c], audit.lights[c],
                            1e-5 * audit.source[c] + 1e-5 * audit.lights[c])
                    << name << ", channel " << c;
            }
        }
    }
}

TEST(EnergyAudit, NamesWhatKeepsASplitFromClosing) {
    const zok_test::DiscSky sky;
    {
        ImageRef source = sky.Make();
        // The bad values sit in two separate pixels, one channel each, hence the count of 2 below.
        zok_test::PixelAt(source.get(), 3, 100)[1] = std::numeric_limits<float>::infinity();
        zok_test::PixelAt(source.get(), 4, 100)[0] = std::numeric_limits<float>::quiet_NaN();
        Audited run;
        Audit(source.get(), ZOKVisHDRILightParameters(), run);
        EXPECT_FALSE(run.audit.closes);
        EXPECT_EQ(run.audit.nonFinitePixels, 2u) << "the two non-finite pixels of the source";
        // Fatal, because `back()` on an empty list is undefined.
        ASSERT_FALSE(run.audit.findings.empty());
        // Looks only at the last finding and matches part of its text, so a change of wording or
        // order shows up here.
        EXPECT_NE(run.audit.findings.back().find("pixels are not finite"), std::string::npos)
            << run.audit.findings.back();
    }
    {
        const ImageRef source = sky.Make();
        ZOKVisHDRILightParameters unweighted;
        // `Audit` hands this setting to both the extraction and `AuditEnergy`.
        unweighted.solidAngleWeighting = 0;
        Audited run;
        Audit(source.get(), unweighted, run);
        EXPECT_FALSE(run.audit.closes);
        ASSERT_FALSE(run.audit.findings.empty());
        EXPECT_NE(run.audit.findings.back().find("solid-angle weighting is off"),
                  std::string::npos);
        // The component's unweighted energies are far from the irradiance.
        EXPECT_GT(run.audit.componentLights[0], 10 * run.audit.lights[0]);
    }
}

}  // namespace

/*
 * Checks that the light energy taken out of an image reappears in the extracted lights.
 * SphereIntegral turns the source and processed images into per-channel energies over the sphere,
 * and AuditEnergy subtracts the processed energy and the lights' irradiance from the source's. The
 * remainder, relative to the source, is compared with a tolerance. Conditions that make the
 * figures unreliable are added as findings, and the audit closes only when there are none.
 * ComponentEnergy supplies a second set of light energies that is recorded but takes no part in
 * the balance.
 */
#include "scene/energy_audit.h"

#include <cmath>
#include <cstddef>
#include <numbers>

#include <fmt/format.h>

#include "scene/directions.h"

namespace zok::scene {

// Reads three channels per pixel, so the image needs at least three. Without pixel data the sums
// and counts stay zero. Both output pointers may be null.
Rgb SphereIntegral(const ZOKPixelImage& image, uint64_t* nonFinite, NegativeEnergy* negative) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    const std::size_t channels = static_cast<std::size_t>(image.GetChannelCount());
    const float* pixels = image.GetPixelData();
    Rgb sum{};
    uint64_t skipped = 0;
    NegativeEnergy below;
    for (int32_t y = 0; y < height && pixels != nullptr; ++y) {
        const double weight = PixelSolidAngle(y, width, height);
        // The solid angle is the same along a row, so the row is summed first and weighted once.
        Rgb row{};
        Rgb rowBelow{};
        for (int32_t x = 0; x < width; ++x) {
            const float* p =
                pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                             channels;
            // One bad channel drops the whole pixel, because a single NaN or infinity would spoil
            // the entire sum.
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                ++skipped;
                continue;
            }
            for (std::size_t c = 0; c < 3; ++c) {
                row[c] += static_cast<double>(p[c]);
                // Negative values stay in the main sum as well; this total only shows how much of
                // it they make up. A pixel with several negative channels is counted once below.
                rowBelow[c] += std::fmin(static_cast<double>(p[c]), 0.0);
            }
            below.pixels += p[0] < 0.0f || p[1] < 0.0f || p[2] < 0.0f ? 1 : 0;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            sum[c] += row[c] * weight;
            below.energy[c] += rowBelow[c] * weight;
        }
    }
    if (nonFinite != nullptr) {
        *nonFinite = skipped;
    }
    if (negative != nullptr) {
        *negative = below;
    }
    return sum;
}

// Expanding b gives 1.25 * (channel - luminance) + π * intensity for each channel, so a channel
// equal to the luminance yields exactly π * intensity.
Rgb ComponentEnergy(const ZOKVisHDRILight& light) {
    const Rgb colour = {light.colour.red, light.colour.green, light.colour.blue};
    const double b = 5.0 * Luminance(colour) - 4.0 * std::numbers::pi * light.intensity;
    return {1.25 * colour[0] - 0.25 * b, 1.25 * colour[1] - 0.25 * b, 1.25 * colour[2] - 0.25 * b};
}

EnergyAudit AuditEnergy(const ZOKPixelImage& source, const ZOKVisHDRILightResult& result,
                        const std::vector<LightQuantities>& quantities, bool solidAngleWeighting) {
    EnergyAudit audit;
    audit.solidAngleWeighting = solidAngleWeighting;
    audit.source = SphereIntegral(source, &audit.nonFinitePixels, &audit.negative);
    // The processed image is not finite only where the source is not (clamping scales down,
    // black-out writes 0, restoring copies the source): counting its pixels too would count
    // the same pixels twice.
    if (result.processedImage != nullptr) {
        // With no processed image this stays at its initial value, and the lights alone are set
        // against the source.
        audit.processed = SphereIntegral(*result.processedImage);
    }
    for (const LightQuantities& light : quantities) {
        for (std::size_t c = 0; c < 3; ++c) {
            audit.lights[c] += light.irradiance[c];
        }
    }
    for (const ZOKVisHDRILight& light : result.lights) {
        const Rgb energy = ComponentEnergy(light);
        for (std::size_t c = 0; c < 3; ++c) {
            audit.componentLights[c] += energy[c];
        }
    }
    double worst = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
        // With source 10, processed 7 and lights 2.9, 0.1 is unaccounted for, a relative 0.01. A
        // negative result means the lights carry more than was removed; the absolute value below
        // makes both directions count.
        audit.unaccounted[c] = (audit.source[c] - audit.processed[c]) - audit.lights[c];
        // A channel with no source energy reports 0 instead of dividing by zero.
        audit.relative[c] = audit.source[c] != 0.0 ? audit.unaccounted[c] / audit.source[c] : 0.0;
        worst = std::fmax(worst, std::fabs(audit.relative[c]));
    }

    if (!std::isfinite(worst) || worst > kAuditTolerance) {
        audit.findings.push_back(fmt::format(
            "{:.3g} of the source's energy is neither in the processed image nor in a light",
            worst));
    }
    if (audit.nonFinitePixels > 0) {
        audit.findings.push_back(fmt::format(
            "{} {} not finite: the integrals leave them out, so the lights over them carry "
            "energy the integrals cannot show",
            audit.nonFinitePixels, audit.nonFinitePixels == 1 ? "pixel is" : "pixels are"));
    }
    if (!solidAngleWeighting) {
        audit.findings.push_back(
            "solid-angle weighting is off: the component's light energies (intensity, colour) "
            "are unweighted pixel sums, not irradiance");
    }
    // Must follow every check above. Non-finite pixels or disabled weighting keep the audit open
    // even when the balance is within tolerance.
    audit.closes = audit.findings.empty();
    return audit;
}

}  // namespace zok::scene

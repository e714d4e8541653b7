// Where the energy of an HDRI went: the sphere integral Σ L·dω per channel of the source and
// of the processed image, the sum of the lights' irradiance, and what is left unaccounted
// (source − processed − lights). A sound split leaves about 1e−7 of the source, the rounding
// of single-precision pixels; non-finite pixels and areas removed without a light do not.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"

namespace zok::scene {

using Rgb = std::array<double, 3>;

/// What the negative values of an image hold: Σ min(0, c)·dω per channel, and the pixels with
/// one (a renderer reads them as light taken away).
struct NegativeEnergy {
    Rgb energy{};
    uint64_t pixels = 0;
};

/// Σ L·dω per channel over the pixels whose R, G and B are all finite, in double, rows from
/// the top. `nonFinite`, when given, receives the count of the other pixels, `negative` what
/// the negative values among them hold.
Rgb SphereIntegral(const ZOKPixelImage& image, uint64_t* nonFinite = nullptr,
                   NegativeEnergy* negative = nullptr);

/// The component's own energy of a light from its public fields: b = 5·Y(colour) − 4π·intensity
/// and E = 1.25·colour − 0.25·b. With solid-angle weighting on it is the light's irradiance to
/// single precision; with it off, an unweighted per-pixel sum.
Rgb ComponentEnergy(const ZOKVisHDRILight& light);

struct EnergyAudit {
    Rgb source{};
    Rgb processed{};
    Rgb lights{};                  ///< Σ of the lights' irradiance
    Rgb unaccounted{};             ///< source − processed − lights
    Rgb relative{};                ///< unaccounted / source (0 where the source is 0)
    Rgb componentLights{};         ///< Σ of ComponentEnergy: what the component says it removed
    uint64_t nonFinitePixels = 0;  ///< of the source, which the integrals leave out
    NegativeEnergy negative;       ///< of the source, which the integrals include
    bool solidAngleWeighting = true;
    /// Every |relative| within the tolerance, no non-finite pixel, weighting on.
    bool closes = false;
    /// One sentence for each reason the split does not close.
    std::vector<std::string> findings;
};

/// The relative tolerance within which the split counts as closed.
inline constexpr double kAuditTolerance = 1e-5;

/// The audit of one extraction: `source` the image the component ran on, `result` its result
/// (processed image included), `quantities` the lights' quantities.
EnergyAudit AuditEnergy(const ZOKPixelImage& source, const ZOKVisHDRILightResult& result,
                        const std::vector<LightQuantities>& quantities, bool solidAngleWeighting);

}  // namespace zok::scene

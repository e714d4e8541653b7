// The physical quantities of each light, from the pixels it removed energy from.
//
// A pixel's weight is its solid angle dω = (2π/W)(π/H)cos(latitude). A light's irradiance is
// E = Σ ΔL·dω per channel over its pixels (ΔL = source − processed): its share of the sphere's
// integral, in the image's own units, which the energy audit balances. Its energy direction e is
// the unit vector of Σ Y(ΔL)·dω·v, v the direction of the pixel's centre. What it delivers to a
// surface facing it is E⊥ = Σ ΔL·max(0, v·e)·dω, less than E for a wide light (by about 1/⟨cos⟩):
// a distant light's strength. Its solid angle is that of the pixels with any removed energy, its
// cone the cone of the same solid angle; its size and shape are the spread of Y(ΔL)·dω about e
// (scene/light_spread.h), each pixel read as a grid of points so that a light a few pixels wide
// measures as its disc does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_spread.h"
#include "scene/vector3.h"
#include "util/luminance.h"

namespace zok::scene {

struct PixelPosition {
    int32_t x = 0;  // column
    int32_t y = 0;  // row, 0 at the top
};

struct LightQuantities {
    /// R, G, B irradiance: Σ ΔL·dω.
    std::array<double, 3> irradiance{};
    /// R, G, B irradiance on a surface facing the energy direction: Σ ΔL·max(0, v·e)·dω.
    std::array<double, 3> normalIrradiance{};
    /// Steradians of the pixels the light removed energy from.
    double solidAngle = 0.0;
    /// Half-angle in degrees of the cone of that solid angle.
    double coneHalfAngle = 0.0;
    /// The energy direction through the extraction's orientation and dome correction, as the
    /// component turns its `direction`; the light's `direction` when nothing was removed.
    Vector3 energyDirection;
    /// The energy direction in the image's own frame (before the orientation): where the light
    /// sits in the processed image.
    Vector3 imageEnergyDirection;
    /// Degrees: the diameter of the uniform disc with the same half-energy radius.
    double angularDiameter = 0.0;
    /// The spread about the energy direction, its axes turned as the energy direction is.
    LightSpread spread;
};

/// Luminance with the component's coefficients, in double: 0.299 R + 0.587 G + 0.114 B.
using ::Luminance;

/// The quantities of every light of `result`, in its order. `lightPixels` holds, for each
/// light, the positions of its area's pixels in the order the extraction that produced
/// `result` from `source` under `parameters` found them (zok_workflow::KeptLightQuantities
/// reads them from the instance); pixels outside the image are ignored.
std::vector<LightQuantities> ComputeLightQuantities(
    const ZOKPixelImage& source, const ZOKVisHDRILightResult& result,
    const std::vector<std::vector<PixelPosition>>& lightPixels,
    const ZOKVisHDRILightParameters& parameters);

/// Our frame's direction of the component's `direction` field.
Vector3 DirectionOf(const ZOKVisHDRILight& light);

/// `imageDirection` through the orientation and dome correction of `parameters`, in the
/// component's order of operations (orientation, unit length, then the correction).
Vector3 OrientedDirection(const Vector3& imageDirection,
                          const ZOKVisHDRILightParameters& parameters);

}  // namespace zok::scene

// How a light's energy spreads about its energy direction: the size a renderer's distant light
// takes and, for a long or wide light, the rectangle that stands for it.
//
// The size is the angular diameter of the uniform disc with the same half-energy radius,
// 2·√2·ρ50, ρ50 the angle about the energy direction within which half of the energy lies (a
// uniform disc of radius r has ρ50 = r/√2). A faint glow barely moves it, where a second moment
// would grow with the glow's reach.
//
// The rectangle has the light's second moments on the plane tangent to the sphere at the
// energy direction, in gnomonic coordinates (a point's offset from the energy direction on the
// plane at distance 1): a uniform rectangle of half-sides a and b has variances a²/3 and b²/3,
// so its half-sides are √3·σ along the principal axes.
#pragma once

#include <vector>

#include "scene/vector3.h"

namespace zok::scene {

/// One piece of a light's energy: where it comes from and how much (luminance times solid
/// angle, above 0).
struct EnergySample {
    Vector3 direction;  // unit
    double weight = 0.0;
};

struct LightSpread {
    /// Degrees: 2·√2·ρ50.
    double angularDiameter = 0.0;
    /// Unit tangent directions of the principal axes, the major first, both perpendicular to
    /// the energy direction.
    Vector3 majorAxis;
    Vector3 minorAxis;
    /// Degrees: atan(√3·σ) along each axis, the half-angles the rectangle subtends.
    double majorHalfExtent = 0.0;
    double minorHalfExtent = 0.0;
};

/// The spread of `samples` about the unit `energyDirection`. Samples at or behind 90° from it
/// count towards the half-energy angle but not towards the rectangle, which cannot reach them.
LightSpread SpreadAbout(const Vector3& energyDirection, std::vector<EnergySample> samples);

/// The largest half-extent a rectangle takes, in degrees: a spread reaching further is held
/// here so that the rectangle stays finite.
inline constexpr double kLargestHalfExtentDegrees = 80.0;

}  // namespace zok::scene

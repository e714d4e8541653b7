/*
 * Turns weighted directions into a size and an oriented rectangle about a given direction.
 * SpreadAbout gathers two things in one pass over the samples: their angles, sorted afterwards to
 * find the half-energy radius, and their second moments on the tangent plane, whose principal axes
 * give the rectangle. With no sample of positive weight the sizes stay zero, but the axes still
 * form a valid frame.
 */
#include "scene/light_spread.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zok::scene {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

/// Two unit vectors that, with `e`, make a right-handed orthonormal frame.
void TangentFrame(const Vector3& e, Vector3& first, Vector3& second) {
    // A reference nearly parallel to `e` would make the cross product almost vanish, so X replaces
    // Z once |e.z| reaches 0.9.
    const Vector3 reference = std::abs(e.z) < 0.9 ? Vector3{0.0, 0.0, 1.0} : Vector3{1.0, 0.0, 0.0};
    first = Normalised(Cross(reference, e));
    second = Cross(e, first);
}

double AngleFrom(const Vector3& e, const Vector3& v) {
    return std::atan2(Length(Cross(e, v)), Dot(e, v));
}

// Rounding can push a variance slightly below zero, hence the floor at 0. A variance of 1/3 gives
// √1 = 1, a half-extent of 45°.
double HalfExtentDegrees(double variance) {
    return std::min(std::atan(std::sqrt(3.0 * std::max(variance, 0.0))) * kDegreesPerRadian,
                    kLargestHalfExtentDegrees);
}

}  // namespace

LightSpread SpreadAbout(const Vector3& energyDirection, std::vector<EnergySample> samples) {
    LightSpread spread;
    Vector3 t1;
    Vector3 t2;
    TangentFrame(energyDirection, t1, t2);
    spread.majorAxis = t1;
    spread.minorAxis = t2;
    // The negated test drops NaN weights along with zero and negative ones, which keeps the
    // division by a ring's weight defined.
    std::erase_if(samples, [](const EnergySample& s) { return !(s.weight > 0.0); });
    if (samples.empty()) {
        return spread;
    }

    // The half-energy angle, interpolated between the samples on either side of half.
    struct Ring {
        double angle;
        double weight;
    };
    std::vector<Ring> rings;
    rings.reserve(samples.size());
    double total = 0.0;
    double planeTotal = 0.0;
    double uu = 0.0;
    double uw = 0.0;
    double ww = 0.0;
    for (const EnergySample& s : samples) {
        rings.push_back({AngleFrom(energyDirection, s.direction), s.weight});
        total += s.weight;
        const double c = Dot(s.direction, energyDirection);
        if (c > 1e-6) {
            const double u = Dot(s.direction, t1) / c;
            const double w = Dot(s.direction, t2) / c;
            planeTotal += s.weight;
            uu += s.weight * u * u;
            uw += s.weight * u * w;
            ww += s.weight * w * w;
        }
    }
    // Stable, so that rings at the same angle keep the samples' order whichever C++ library
    // sorts them (the sums below depend on it to the last bit).
    std::stable_sort(rings.begin(), rings.end(),
                     [](const Ring& a, const Ring& b) { return a.angle < b.angle; });
    const double half = 0.5 * total;
    double below = 0.0;
    double previousAngle = 0.0;
    double rho50 = rings.back().angle;
    for (const Ring& ring : rings) {
        if (below + ring.weight >= half) {
            // Rings at 1° and 3° weighing 1 and 3 have half = 2: the first leaves below = 1, the
            // second gives 1 + (2 − 1)/3·(3 − 1) ≈ 1.67°.
            rho50 = previousAngle + (half - below) / ring.weight * (ring.angle - previousAngle);
            break;
        }
        below += ring.weight;
        previousAngle = ring.angle;
    }
    spread.angularDiameter = std::min(2.0 * std::numbers::sqrt2 * rho50 * kDegreesPerRadian, 360.0);

    if (planeTotal > 0.0) {
        const double a = uu / planeTotal;
        const double b = uw / planeTotal;
        const double d = ww / planeTotal;
        // mean ± radius are the eigenvalues of the 2×2 moment matrix and theta is the major axis's
        // angle from t1: a = d = 2 with b = 1 gives 3 and 1 at 45°.
        const double mean = 0.5 * (a + d);
        const double radius = std::hypot(0.5 * (a - d), b);
        const double theta = 0.5 * std::atan2(2.0 * b, a - d);
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        spread.majorAxis =
            Normalised({c * t1.x + s * t2.x, c * t1.y + s * t2.y, c * t1.z + s * t2.z});
        spread.minorAxis = Cross(energyDirection, spread.majorAxis);
        spread.majorHalfExtent = HalfExtentDegrees(mean + radius);
        spread.minorHalfExtent = HalfExtentDegrees(mean - radius);
    }
    return spread;
}

}  // namespace zok::scene

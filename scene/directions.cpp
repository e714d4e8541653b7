/*
 * Converts between image points, directions in the scene's own frame, angles and the axis
 * conventions of other renderers. Image points and directions convert both ways through elevation
 * and azimuth, and pixel directions reuse that path at pixel centres. The light rotations first
 * move a direction into the target frame where it differs, then ask RotationBetween for the turn
 * from the light's local axis. InFrame does the same change of frame for a whole matrix. The
 * functions keep no state, so they can be called in any order.
 */
#include "scene/directions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zok::scene {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 180.0 / kPi;

}  // namespace

Vector3 DirectionOfImagePoint(const ImagePoint& point) {
    const double elevation = kPi * 0.5 - kPi * point.v;
    const double azimuth = kPi * 0.5 - 2.0 * kPi * point.u;
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
            std::sin(elevation)};
}

ImagePoint ImagePointOfDirection(const Vector3& direction) {
    const double length = Length(direction);
    // A zero vector has no direction, and dividing by its length below would give NaN.
    if (length == 0.0) {
        return {0.5, 0.5};
    }
    // Rounding can push the quotient just past 1, where asin returns NaN.
    const double elevation = std::asin(std::clamp(direction.z / length, -1.0, 1.0));
    const double azimuth = std::atan2(direction.y, direction.x);
    double u = (kPi * 0.5 - azimuth) / (2.0 * kPi);
    // Azimuths above 90 degrees give a negative u: -X has azimuth 180 degrees, so u = -0.25 wraps
    // to 0.75.
    u -= std::floor(u);
    if (u >= 1.0) {
        u = 0.0;  // a tiny negative fraction rounds up to 1 when wrapped
    }
    return {u, (kPi * 0.5 - elevation) / kPi};
}

Vector3 DirectionOfPixel(int32_t x, int32_t y, int32_t width, int32_t height) {
    return DirectionOfImagePoint(
        {(static_cast<double>(x) + 0.5) / width, (static_cast<double>(y) + 0.5) / height});
}

// The cosine is sampled at the row's centre, so the sum over an image approximates 4π: a 4 x 2
// image gives about 13.96 against 12.57.
double PixelSolidAngle(int32_t y, int32_t width, int32_t height) {
    const double latitude = kPi * 0.5 - kPi * ((static_cast<double>(y) + 0.5) / height);
    return (2.0 * kPi / width) * (kPi / height) * std::cos(latitude);
}

// Needs a unit vector, since z is not divided by the length; the clamp only absorbs rounding.
double ElevationDegrees(const Vector3& direction) {
    return std::asin(std::clamp(direction.z, -1.0, 1.0)) * kDegreesPerRadian;
}

double AzimuthDegrees(const Vector3& direction) {
    double degrees = std::atan2(direction.y, direction.x) * kDegreesPerRadian;
    if (degrees < 0.0) {
        degrees += 360.0;
    }
    // A tiny negative angle wraps to 360 itself in double; keep the half-open range.
    return degrees >= 360.0 ? 0.0 : degrees;
}

Vector3 DirectionOfElevationAzimuth(double elevationDegrees, double azimuthDegrees) {
    const double elevation = elevationDegrees / kDegreesPerRadian;
    const double azimuth = azimuthDegrees / kDegreesPerRadian;
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
            std::sin(elevation)};
}

// For example, 2π steradians give a cosine of 0 and a half-angle of 90 degrees.
double ConeHalfAngleDegrees(double steradians) {
    const double cosine = std::clamp(1.0 - steradians / (2.0 * kPi), -1.0, 1.0);
    return std::acos(cosine) * kDegreesPerRadian;
}

Vector3 ToGltf(const Vector3& direction) {
    return {-direction.y, direction.z, -direction.x};
}

Vector3 FromGltf(const Vector3& gltf) {
    return {-gltf.z, -gltf.x, gltf.y};
}

// The direction points towards the light but the light emits away from it, hence the negation.
Quaternion GltfLightRotation(const Vector3& direction) {
    return RotationBetween({0.0, 0.0, -1.0}, -ToGltf(direction));
}

Vector3 ToBlender(const Vector3& direction) {
    return {-direction.y, direction.x, direction.z};
}

Vector3 FromBlender(const Vector3& blender) {
    return {blender.y, -blender.x, blender.z};
}

Quaternion BlenderSunRotation(const Vector3& direction) {
    return RotationBetween({0.0, 0.0, -1.0}, -ToBlender(direction));
}

// Turning local +Z towards the light leaves the emitting -Z pointing away from it, so no negation
// is needed.
Quaternion UsdLightOrient(const Vector3& direction) {
    return RotationBetween({0.0, 0.0, 1.0}, direction);
}

ImagePoint SiblSunPoint(const Vector3& direction) {
    return ImagePointOfDirection(direction);
}

// With ToBlender, axis is {1, 0, 2} and sign is {-1, 1, 1}, so entry (0, 1) of the result is
// -m[3].
std::array<double, 9> InFrame(const std::array<double, 9>& m, Vector3 (*toFrame)(const Vector3&)) {
    // Row i of F holds one entry, sign[i], in column axis[i]: F·M·F⁻¹ has at (i, k) the entry
    // of M at (axis[i], axis[k]) times sign[i]·sign[k].
    std::array<int, 3> axis{};
    std::array<double, 3> sign{};
    for (int j = 0; j < 3; ++j) {
        const Vector3 image = toFrame({j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0});
        const double column[3] = {image.x, image.y, image.z};
        for (int i = 0; i < 3; ++i) {
            // Negating a zero component yields -0.0, which compares equal to 0.0 and is rightly
            // skipped.
            if (column[i] != 0.0) {
                axis[static_cast<std::size_t>(i)] = j;
                sign[static_cast<std::size_t>(i)] = column[i];
            }
        }
    }
    std::array<double, 9> framed{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            const double entry =
                m[3 * static_cast<std::size_t>(axis[i]) + static_cast<std::size_t>(axis[k])];
            framed[3 * i + k] = sign[i] * sign[k] < 0.0 ? -entry : entry;
        }
    }
    return framed;
}

}  // namespace zok::scene

// The one place for directions and axis rules: our frame, the image, and the frames of the
// renderers the lights are handed to.
//
// Our frame is right-handed with +Z up. With the identity orientation the image maps onto the
// sphere so that row 0 is the zenith, the image centre faces -Y, a quarter of the width from
// the left faces +X, three quarters face -X and the left (and right) edge faces +Y. A light's
// direction points from the scene towards the light. Image points are fractions (u, v) of the
// width from the left and of the height from the top.
#pragma once

#include <array>

#include <cstdint>

#include "scene/quaternion.h"
#include "scene/vector3.h"

namespace zok::scene {

struct ImagePoint {
    double u = 0.0;  // fraction of the width, from the left edge
    double v = 0.0;  // fraction of the height, from the top edge
};

/// The unit direction an image point faces with the identity orientation.
Vector3 DirectionOfImagePoint(const ImagePoint& point);
/// The image point a direction faces with the identity orientation: u in [0, 1), v in [0, 1].
/// The zero vector gives the image centre.
ImagePoint ImagePointOfDirection(const Vector3& direction);
/// The direction the centre of pixel (x, y) of a width x height image faces.
Vector3 DirectionOfPixel(int32_t x, int32_t y, int32_t width, int32_t height);
/// The solid angle in steradians of one pixel of row y: (2π / width)(π / height) cos(latitude)
/// at the row's centre.
double PixelSolidAngle(int32_t y, int32_t width, int32_t height);

/// Degrees of the direction above the horizon (the XY plane): +90 is the zenith.
double ElevationDegrees(const Vector3& direction);
/// Degrees of the direction in the XY plane, from +X towards +Y, in [0, 360).
double AzimuthDegrees(const Vector3& direction);
/// The unit direction at the given elevation and azimuth, both in degrees.
Vector3 DirectionOfElevationAzimuth(double elevationDegrees, double azimuthDegrees);

/// Half-angle in degrees of the cone whose solid angle is `steradians`: Ω = 2π(1 − cos α).
/// Clamped to [0, 180] for solid angles outside [0, 4π].
double ConeHalfAngleDegrees(double steradians);

/// The 3 x 3 matrix `m` (rows first) of our frame in the frame `toFrame` maps our directions
/// into, F·M·F⁻¹: `toFrame` swaps and negates axes (ToGltf, ToBlender), so each entry is one
/// of M's, negated where the two axes' signs differ, and no rounding enters.
std::array<double, 9> InFrame(const std::array<double, 9>& m, Vector3 (*toFrame)(const Vector3&));

// glTF: +Y up, right-handed. A directional light emits along its node's local -Z.

/// Our direction in glTF's frame: (x, y, z) -> (-y, z, -x).
Vector3 ToGltf(const Vector3& direction);
/// The inverse of ToGltf.
Vector3 FromGltf(const Vector3& gltf);
/// The node rotation of a glTF directional light pointing to `direction` (ours): the unit
/// quaternion taking (0, 0, -1) to -ToGltf(direction), the way the light travels.
Quaternion GltfLightRotation(const Vector3& direction);

// Blender: +Z up. Its unrotated world shader puts the image centre at +X. A sun emits along its
// object's local -Z.

/// Our direction in Blender's frame: (x, y, z) -> (-y, x, z).
Vector3 ToBlender(const Vector3& direction);
/// The inverse of ToBlender.
Vector3 FromBlender(const Vector3& blender);
/// The object rotation of a Blender sun pointing to `direction` (ours): the unit quaternion
/// taking (0, 0, -1) to -ToBlender(direction).
Quaternion BlenderSunRotation(const Vector3& direction);

// USD with upAxis "Z": the stage's frame is ours. A DistantLight emits along its local -Z.

/// The `xformOp:orient` of a DistantLight pointing to `direction`: the unit quaternion taking
/// (0, 0, 1) to `direction`.
Quaternion UsdLightOrient(const Vector3& direction);
/// A latlong DomeLight puts its pole on its local +Y and its texture's centre on its local +Z
/// (+X a quarter of the width from the left). A turn of this many degrees about X takes +Y to
/// our +Z and +Z to our -Y, which places the processed image as our frame reads it.
inline constexpr double kUsdDomeRotateXDegrees = 90.0;

// sIBL: the sun's position is an image point (SUNu, SUNv), v from the top.

/// The image point of a light whose direction in the image's own frame (before any
/// orientation) is `direction`.
ImagePoint SiblSunPoint(const Vector3& direction);

}  // namespace zok::scene

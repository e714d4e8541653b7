// Unit quaternions for the rotations the exports write.
#pragma once

#include "scene/vector3.h"

namespace zok::scene {

/// w + xi + yj + zk; a rotation when of unit length.
struct Quaternion {
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

/// The shortest rotation taking the unit vector `from` to the unit vector `to`. When they are
/// opposite, a half turn about an axis perpendicular to `from` (the one nearest to +X x from,
/// or +Y x from when `from` lies along X).
Quaternion RotationBetween(const Vector3& from, const Vector3& to);

/// The rotation taking +X, +Y and +Z to the columns `x`, `y` and `z` of a rotation matrix
/// (orthonormal and right-handed).
Quaternion RotationOfFrame(const Vector3& x, const Vector3& y, const Vector3& z);

/// `v` rotated by the unit quaternion `q`.
Vector3 Rotate(const Quaternion& q, const Vector3& v);

}  // namespace zok::scene

#include "scene/quaternion.h"

#include <cmath>

namespace zok::scene {

namespace {

Quaternion Normalised(const Quaternion& q) {
    const double length = std::sqrt((q.w * q.w + q.x * q.x) + (q.y * q.y + q.z * q.z));
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

}  // namespace

Quaternion RotationBetween(const Vector3& from, const Vector3& to) {
    const Vector3 a = scene::Normalised(from);
    const Vector3 b = scene::Normalised(to);
    const double cosine = Dot(a, b);
    if (cosine < -1.0 + 1e-12) {
        // Opposite vectors: any perpendicular axis gives a half turn.
        Vector3 axis = Cross(Vector3{1.0, 0.0, 0.0}, a);
        if (Length(axis) < 1e-6) {
            axis = Cross(Vector3{0.0, 1.0, 0.0}, a);
        }
        axis = scene::Normalised(axis);
        return {0.0, axis.x, axis.y, axis.z};
    }
    // The half-angle form: (1 + cos θ, sin θ · axis), normalised, is stable away from θ = π.
    const Vector3 axis = Cross(a, b);
    return Normalised(Quaternion{1.0 + cosine, axis.x, axis.y, axis.z});
}

Quaternion RotationOfFrame(const Vector3& x, const Vector3& y, const Vector3& z) {
    // From the largest of the four squares, so that no division loses precision.
    const double trace = x.x + y.y + z.z;
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(1.0 + trace);
        return Normalised({0.25 * s, (y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s});
    }
    if (x.x > y.y && x.x > z.z) {
        const double s = 2.0 * std::sqrt(1.0 + x.x - y.y - z.z);
        return Normalised({(y.z - z.y) / s, 0.25 * s, (y.x + x.y) / s, (z.x + x.z) / s});
    }
    if (y.y > z.z) {
        const double s = 2.0 * std::sqrt(1.0 + y.y - x.x - z.z);
        return Normalised({(z.x - x.z) / s, (y.x + x.y) / s, 0.25 * s, (z.y + y.z) / s});
    }
    const double s = 2.0 * std::sqrt(1.0 + z.z - x.x - y.y);
    return Normalised({(x.y - y.x) / s, (z.x + x.z) / s, (z.y + y.z) / s, 0.25 * s});
}

Vector3 Rotate(const Quaternion& q, const Vector3& v) {
    // v' = v + 2w (u x v) + 2 u x (u x v), u the vector part.
    const Vector3 u{q.x, q.y, q.z};
    const Vector3 t = Cross(u, v);
    const Vector3 t2 = Cross(u, t);
    return {v.x + 2.0 * (q.w * t.x + t2.x), v.y + 2.0 * (q.w * t.y + t2.y),
            v.z + 2.0 * (q.w * t.z + t2.z)};
}

}  // namespace zok::scene

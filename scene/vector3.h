// A direction or displacement in double precision, and the few operations the scene code needs.
#pragma once

#include <cmath>

namespace zok::scene {

struct Vector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline double Dot(const Vector3& a, const Vector3& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vector3 operator-(const Vector3& v) {
    return {-v.x, -v.y, -v.z};
}

inline double Length(const Vector3& v) {
    return std::sqrt(Dot(v, v));
}

/// `v` scaled to unit length; the zero vector stays zero.
inline Vector3 Normalised(const Vector3& v) {
    const double length = Length(v);
    if (length == 0.0) {
        return v;
    }
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace zok::scene

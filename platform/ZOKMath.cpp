// Spherical coordinates and affine transformations. Every expression is written in the order
// in which it is evaluated: callers depend on the last bit.
#include "platform/ZOKMath.h"

#include <cmath>

void ZOKMathDirection::SetSphericalCoord(double radius, double phi, double theta) {
    x = radius * std::cos(theta) * std::cos(phi);
    y = radius * std::cos(theta) * std::sin(phi);
    z = radius * std::sin(theta);
}

ZOKMathTransformation::ZOKMathTransformation()
    : m{{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}} {}

ZOKMathTransformation::ZOKMathTransformation(double m00, double m01, double m02, double m03,
                                             double m10, double m11, double m12, double m13,
                                             double m20, double m21, double m22, double m23)
    : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}} {}

ZOKMathTransformation ZOKMathTransformation::Rotation(const ZOKMathVector& axis, double angle) {
    // Unit axis; a zero (or non-finite) length names no axis
    const double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return ZOKMathTransformation();
    }
    const double ux = axis.x / length;
    const double uy = axis.y / length;
    const double uz = axis.z / length;

    // Rodrigues: R = cos(a) I + sin(a) [u]x + (1 - cos(a)) u u^T
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    return ZOKMathTransformation(t * ux * ux + c, t * ux * uy - s * uz, t * ux * uz + s * uy, 0.0,
                                 t * ux * uy + s * uz, t * uy * uy + c, t * uy * uz - s * ux, 0.0,
                                 t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c, 0.0);
}

ZOKMathVector operator*(const ZOKMathTransformation& t, const ZOKMathVector& v) {
    // In full even for the identity, so that every caller gets the same rounding.
    return ZOKMathVector((t.m[0][0] * v.x + t.m[0][1] * v.y) + t.m[0][2] * v.z,
                         (t.m[1][0] * v.x + t.m[1][1] * v.y) + t.m[1][2] * v.z,
                         (t.m[2][0] * v.x + t.m[2][1] * v.y) + t.m[2][2] * v.z);
}

ZOKMathTransformation operator*(const ZOKMathTransformation& a, const ZOKMathTransformation& b) {
    ZOKMathTransformation product;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            product.m[r][c] =
                (a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c]) + a.m[r][2] * b.m[2][c];
        }
        // The translation of b is carried through a's linear part, then a's own is added.
        product.m[r][3] += a.m[r][3];
    }
    return product;
}

// Mathematics of the platform: vectors, directions and affine transformations in double
// precision, and a single-precision direction for records.
//
// Conventions: Z is up. SetSphericalCoord(r, phi, theta) takes phi as the azimuth in the XY
// plane measured from +X towards +Y and theta as the elevation above that plane.
#pragma once

#include "platform/ZOKPlatformExport.h"

/// Pi in double precision.
inline constexpr double ZOKPI = 3.141592653589793238462643383279502884;

/// A displacement of three doubles.
class ZOKMathVector {
public:
    ZOKMathVector() = default;
    ZOKMathVector(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

/// A direction of three doubles.
class ZOK_PLATFORM_API ZOKMathDirection {
public:
    ZOKMathDirection() = default;
    ZOKMathDirection(double dx, double dy, double dz) : x(dx), y(dy), z(dz) {}

    /// x = r cos(theta) cos(phi), y = r cos(theta) sin(phi), z = r sin(theta).
    void SetSphericalCoord(double radius, double phi, double theta);

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

/// A direction of three floats, each the single-precision rounding of a double direction.
class ZOKMathDirectionf {
public:
    ZOKMathDirectionf() = default;
    ZOKMathDirectionf(float dx, float dy, float dz) : x(dx), y(dy), z(dz) {}
    explicit ZOKMathDirectionf(const ZOKMathDirection& d)
        : x(static_cast<float>(d.x)), y(static_cast<float>(d.y)), z(static_cast<float>(d.z)) {}

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// A 3 x 4 affine transformation of doubles, row-major: row r holds m[r][0..3], the last
/// column being the translation. Default construction gives the identity.
class ZOK_PLATFORM_API ZOKMathTransformation {
public:
    ZOKMathTransformation();
    ZOKMathTransformation(double m00, double m01, double m02, double m03,  //
                          double m10, double m11, double m12, double m13,  //
                          double m20, double m21, double m22, double m23);

    /// Rotation about `axis` (need not be unit length; a zero axis gives the identity) by
    /// `angle` radians, counter-clockwise when looking down the axis towards the origin.
    static ZOKMathTransformation Rotation(const ZOKMathVector& axis, double angle);

    double m[3][4];
};

/// Applies the linear 3 x 3 part only: a vector is a displacement, so translation does not
/// move it. Component r is (m[r][0] x + m[r][1] y) + m[r][2] z.
ZOK_PLATFORM_API ZOKMathVector operator*(const ZOKMathTransformation& t, const ZOKMathVector& v);

/// Composition: (a * b) applied to a point equals a applied after b.
ZOK_PLATFORM_API ZOKMathTransformation operator*(const ZOKMathTransformation& a,
                                                 const ZOKMathTransformation& b);

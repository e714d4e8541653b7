// The platform's maths: pi, spherical coordinates, transformations and directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/ZOKMath.h"
#include "platform/ZOKVisColorf.h"
#include "test_support.h"

namespace {

using zok_test::Bits;

// The bit patterns are compared, so a constant that is off by even the last bit of a double fails
// here.
TEST(Math, PiIsDoublePi) {
    EXPECT_EQ(Bits(ZOKPI), Bits(std::numbers::pi));
}

// The expected values follow x = r cos θ cos φ, y = r cos θ sin φ, z = r sin θ, so θ is the height
// above the XY plane and not the angle from +Z. In the last row r = 3, φ = −90° and θ = −30° give
// y = −3 · √3/2 and z = −1.5.
TEST(Math, SphericalCoordinatesPutZUp) {
    struct Case {
        double radius, phi, theta;
        double x, y, z;
    };
    const double half = ZOKPI / 2;
    const Case cases[] = {
        {1.0, 0.0, 0.0, 1.0, 0.0, 0.0},   // +X
        {2.0, half, 0.0, 0.0, 2.0, 0.0},  // azimuth towards +Y
        {1.0, 0.0, half, 0.0, 0.0, 1.0},  // the zenith
        {1.0, ZOKPI, ZOKPI / 4, -std::sqrt(0.5), 0.0, std::sqrt(0.5)},
        {3.0, -half, -ZOKPI / 6, 0.0, -1.5 * std::sqrt(3.0), -1.5},
    };
    for (const Case& c : cases) {
        ZOKMathDirection d;
        d.SetSphericalCoord(c.radius, c.phi, c.theta);
        // cos(π/2) is about 6e-17 in doubles, so the expected zeros need a tolerance, which grows
        // with the radius.
        EXPECT_NEAR(d.x, c.x, 1e-15 * c.radius) << "phi " << c.phi << " theta " << c.theta;
        EXPECT_NEAR(d.y, c.y, 1e-15 * c.radius) << "phi " << c.phi << " theta " << c.theta;
        EXPECT_NEAR(d.z, c.z, 1e-15 * c.radius) << "phi " << c.phi << " theta " << c.theta;
    }
}

TEST(Math, SphericalCoordinatesMultiplyLeftToRight) {
    // Find angles where (r cos θ) cos φ and r (cos θ cos φ) round differently.
    int found = 0;
    for (int i = 1; i < 2000 && found < 5; ++i) {
        const double radius = 1.0 + i * 1e-3;
        const double phi = i * 0.0071;
        const double theta = i * 0.0013;
        const double leftToRight = radius * std::cos(theta) * std::cos(phi);
        // Angles where both groupings round alike cannot tell the two orders apart, so they are
        // skipped.
        if (leftToRight == radius * (std::cos(theta) * std::cos(phi))) {
            continue;
        }
        ++found;
        ZOKMathDirection d;
        d.SetSphericalCoord(radius, phi, theta);
        EXPECT_EQ(Bits(d.x), Bits(leftToRight)) << "i " << i;
        EXPECT_EQ(Bits(d.y), Bits(radius * std::cos(theta) * std::sin(phi))) << "i " << i;
        EXPECT_EQ(Bits(d.z), Bits(radius * std::sin(theta))) << "i " << i;
    }
    // Fails when the search finds too few telling angles, since the loop would then have checked
    // little or nothing.
    EXPECT_EQ(found, 5);
}

// Compares bits, so +0 and −0 count as different, which == on doubles would not notice.
void ExpectVector(const ZOKMathVector& v, double x, double y, double z, const char* label) {
    EXPECT_EQ(Bits(v.x), Bits(x)) << label << ": x is " << v.x;
    EXPECT_EQ(Bits(v.y), Bits(y)) << label << ": y is " << v.y;
    EXPECT_EQ(Bits(v.z), Bits(z)) << label << ": z is " << v.z;
}

TEST(Math, DefaultTransformationIsComputedIdentity) {
    const ZOKMathTransformation identity;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(identity.m[r][c], r == c ? 1.0 : 0.0) << r << "," << c;
        }
    }
    ExpectVector(identity * ZOKMathVector(1.5, -2.25, 1e-300), 1.5, -2.25, 1e-300, "plain");
    // Computed in full: (1·(−0) + 0·1) + 0·2 is +0.
    ExpectVector(identity * ZOKMathVector(-0.0, 1.0, 2.0), 0.0, 1.0, 2.0, "negative zero");
}

// Row 0 gives 1·1 + 2·10 + 3·100 = 321; if the translation took part, the result would be 421.
TEST(Math, TwelveNumbersAreRowMajorAndTranslationDoesNotMoveVectors) {
    const ZOKMathTransformation t(1, 2, 3, 100, 4, 5, 6, 200, 7, 8, 9, 300);
    EXPECT_EQ(t.m[0][3], 100.0);
    EXPECT_EQ(t.m[1][0], 4.0);
    EXPECT_EQ(t.m[2][2], 9.0);
    ExpectVector(t * ZOKMathVector(1, 10, 100), 321, 654, 987, "linear part only");
}

TEST(Math, RotationIsRodriguesAboutNormalisedAxis) {
    // The C runtime's cos at run time, as the library calls it, not the compiler's folding
    // (which rounds correctly; mingw's x87-based cos does not).
    volatile double quarterTurn = ZOKPI / 2;
    const double c = std::cos(quarterTurn);
    // Both axis lengths must give the same results; an axis used without normalising would fail at
    // 2.5.
    for (const double length : {1.0, 2.5}) {
        const ZOKMathTransformation r =
            ZOKMathTransformation::Rotation(ZOKMathVector(0, 0, length), ZOKPI / 2);
        ExpectVector(r * ZOKMathVector(1, 0, 0), c, 1.0, 0.0, "X goes to Y");
        ExpectVector(r * ZOKMathVector(0, 1, 0), -1.0, c, 0.0, "Y goes to -X");
        ExpectVector(r * ZOKMathVector(0, 0, 1), 0.0, 0.0, 1.0, "Z stays");
        // The index runs over rows here: m[0][3], m[1][3] and m[2][3] hold the translation.
        for (int col = 0; col < 3; ++col) {
            EXPECT_EQ(r.m[col][3], 0.0);
        }
    }
    // A third of a turn about (1, 1, 1) cycles the axes.
    const ZOKMathTransformation cycle =
        ZOKMathTransformation::Rotation(ZOKMathVector(1, 1, 1), 2 * ZOKPI / 3);
    const ZOKMathVector y = cycle * ZOKMathVector(1, 0, 0);
    EXPECT_NEAR(y.x, 0.0, 1e-15);
    EXPECT_NEAR(y.y, 1.0, 1e-15);
    EXPECT_NEAR(y.z, 0.0, 1e-15);

    // With a default-constructed axis the result must equal the identity byte for byte, so even
    // the signs of its zeros count.
    const ZOKMathTransformation none = ZOKMathTransformation::Rotation(ZOKMathVector(), 1.0);
    const ZOKMathTransformation identity;
    EXPECT_EQ(std::memcmp(none.m, identity.m, sizeof none.m), 0);
}

// b acts first: the translation in row 0 is a's −1 times b's 6, plus a's 1, which is −5. With a
// first it would be 2·1 + 5 = 7.
TEST(Math, CompositionAppliesRightOperandFirst) {
    // a: a quarter turn about Z, then (1, 2, 3); b: scales 2, 3, 4, then (5, 6, 7).
    const ZOKMathTransformation a(0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3);
    const ZOKMathTransformation b(2, 0, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7);
    const ZOKMathTransformation ab = a * b;
    const double expected[3][4] = {{0, -3, 0, -5}, {2, 0, 0, 7}, {0, 0, 4, 10}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(ab.m[r][c], expected[r][c]) << r << "," << c;
        }
    }
    const ZOKMathVector v(0.5, -1.25, 2.0);
    const ZOKMathVector viaBoth = a * (b * v);
    // These numbers are exact in binary, so both groupings can agree bit for bit: b v is (1,
    // −3.75, 8), and a turns it into (3.75, 1, 8).
    ExpectVector(ab * v, viaBoth.x, viaBoth.y, viaBoth.z, "(a b) v = a (b v)");
    const ZOKMathTransformation same = ZOKMathTransformation() * b;
    EXPECT_EQ(std::memcmp(same.m, b.m, sizeof b.m), 0);
}

TEST(Math, SinglePrecisionDirectionRoundsEachComponent) {
    // Narrowing the double 0.6 must give the same float as the literal 0.6f.
    const ZOKMathDirectionf d(ZOKMathDirection(0.0, 0.6, 0.8));
    EXPECT_EQ(Bits(d.x), Bits(0.0f));
    EXPECT_EQ(Bits(d.y), Bits(0.6f));
    EXPECT_EQ(Bits(d.z), Bits(0.8f));
    // Four different values reveal swapped channels, and as powers of two they are exact.
    const ZOKVisColorf colour(1.0f, 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(colour.red, 1.0f);
    EXPECT_EQ(colour.green, 0.5f);
    EXPECT_EQ(colour.blue, 0.25f);
    EXPECT_EQ(colour.alpha, 0.125f);
}

}  // namespace

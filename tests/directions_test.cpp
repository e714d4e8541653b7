// The axis rules of the scene library: image points, elevation and azimuth, and the frames and
// rotations of glTF, Blender, USD and sIBL.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/packed_pixel.h"
#include "scene/directions.h"

namespace {

using zok::scene::ImagePoint;
using zok::scene::Quaternion;
using zok::scene::Vector3;

// Leaves room for double rounding where an exact zero is expected: std::cos of pi / 2, for
// instance, gives about 6e-17.
constexpr double kTolerance = 1e-12;

// Serves only as a label in failure messages. std::to_string prints six decimals, so a component
// of -1e-20 shows as -0.000000.
std::string Text(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) +
           ")";
}

// Checks the components one by one with non-fatal expectations, so a failure shows every axis that
// is off. A tolerance of 0.0 demands equal values but still lets -0 match 0.
void ExpectNear(const Vector3& got, const Vector3& expected, double tolerance,
                const std::string& where) {
    EXPECT_NEAR(got.x, expected.x, tolerance) << where << ": got " << Text(got);
    EXPECT_NEAR(got.y, expected.y, tolerance) << where << ": got " << Text(got);
    EXPECT_NEAR(got.z, expected.z, tolerance) << where << ": got " << Text(got);
}

double QuaternionLength(const Quaternion& q) {
    return std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
}

/// The six axes and a few directions off every axis and plane.
std::vector<Vector3> SampleDirections() {
    std::vector<Vector3> directions = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                       {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    // A fixed seed repeats the same directions on each run. The standard leaves the algorithm of
    // normal_distribution open, so another standard library may draw different ones.
    std::mt19937 random(15);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 20; ++i) {
        // Three independent normal draws, scaled to unit length, favour no direction. The braces
        // fix the order of the draws as x, y, z.
        directions.push_back(
            zok::scene::Normalised({normal(random), normal(random), normal(random)}));
    }
    return directions;
}

// The cases fit azimuth = 90 - 360u and elevation = 90 - 180v in degrees. The point (0.375, 0.25)
// gives -45 and 45, hence x = 0.5, y = -0.5, z = 0.7071. Both side edges face +Y, and at the top
// and bottom u no longer matters.
TEST(ImagePoints, FaceTheAxesOfOurFrame) {
    struct Case {
        ImagePoint point;
        Vector3 direction;
        const char* where;
    } cases[] = {
        {{0.5, 0.5}, {0, -1, 0}, "image centre"},
        {{0.25, 0.5}, {1, 0, 0}, "a quarter of the width from the left"},
        {{0.75, 0.5}, {-1, 0, 0}, "three quarters of the width"},
        {{0.0, 0.5}, {0, 1, 0}, "left edge"},
        {{1.0, 0.5}, {0, 1, 0}, "right edge"},
        {{0.3, 0.0}, {0, 0, 1}, "top row"},
        {{0.7, 1.0}, {0, 0, -1}, "bottom row"},
        {{0.375, 0.25}, {std::sqrt(0.25), -std::sqrt(0.25), std::sqrt(0.5)}, "between +X and -Y"},
    };
    for (const Case& c : cases) {
        ExpectNear(zok::scene::DirectionOfImagePoint(c.point), c.direction, kTolerance, c.where);
    }
}

TEST(ImagePoints, RoundTripThroughDirections) {
    for (const Vector3& direction : SampleDirections()) {
        const ImagePoint point = zok::scene::ImagePointOfDirection(direction);
        EXPECT_GE(point.u, 0.0);
        // u stays below 1 because the right edge is the same direction as the left one, which has
        // u = 0. v may reach 1, the pole straight down.
        EXPECT_LT(point.u, 1.0);
        EXPECT_GE(point.v, 0.0);
        EXPECT_LE(point.v, 1.0);
        // Compares directions rather than points, since at a pole each u leads back to the same
        // direction.
        ExpectNear(zok::scene::DirectionOfImagePoint(point), direction, 1e-9, Text(direction));
    }
    // A zero vector has no direction. The agreed answer is the image centre, exactly, so that no
    // NaN gets out.
    const ImagePoint centre = zok::scene::ImagePointOfDirection({0, 0, 0});
    EXPECT_EQ(centre.u, 0.5);
    EXPECT_EQ(centre.v, 0.5);
}

TEST(ImagePoints, AgreeWithTheComponentsPixelMapping) {
    // The component maps pixel (column, row) without a half-pixel offset.
    constexpr int32_t kWidth = 16;
    constexpr int32_t kHeight = 8;
    ZOKVisHDRILightProcessingImpl impl;
    for (int32_t row = 0; row < kHeight; ++row) {
        for (int32_t column = 0; column < kWidth; ++column) {
            ZOKVisHDRILight light;
            // PackPixel takes the row first, then the column. Pixel (4, 4) of this 16 x 8 image is
            // the point (0.25, 0.5) and must face +X. A half-pixel offset in either mapping would
            // turn the two 11.25 degrees apart in azimuth.
            impl.PixelToDirection(light, PackPixel(row, column), kWidth, kHeight);
            const Vector3 expected = zok::scene::DirectionOfImagePoint(
                {static_cast<double>(column) / kWidth, static_cast<double>(row) / kHeight});
            ExpectNear({light.direction.x, light.direction.y, light.direction.z}, expected, 1e-6,
                       "pixel (" + std::to_string(column) + ", " + std::to_string(row) + ")");
        }
    }
}

TEST(PixelSolidAngles, SumToTheSphereAndFollowTheLatitude) {
    for (const auto& [width, height] : {std::pair{4, 2}, std::pair{64, 32}, std::pair{100, 37}}) {
        double sum = 0.0;
        for (int32_t y = 0; y < height; ++y) {
            // The solid angle depends on the row alone, so one value times the width covers the
            // whole row.
            sum += zok::scene::PixelSolidAngle(y, width, height) * width;
        }
        // The midpoint rule over cos(latitude) is exact to second order in the row height.
        EXPECT_NEAR(sum, 4.0 * std::numbers::pi, 4.0 * std::numbers::pi / (height * height))
            << width << " x " << height;
    }
    // Each pixel of a 4 x 2 image spans 90 by 90 degrees, and row 0 has its middle at latitude 45,
    // which gives about 1.745 sr. Unlike the pixel mapping above, this measures at the middle of
    // the row.
    EXPECT_DOUBLE_EQ(
        zok::scene::PixelSolidAngle(0, 4, 2),
        (2.0 * std::numbers::pi / 4) * (std::numbers::pi / 2) * std::cos(std::numbers::pi / 4));
}

// Azimuth counts from +X towards +Y, and is 0 at both poles, where it has no meaning of its own.
TEST(ElevationAzimuth, OfTheAxesAndBack) {
    struct Case {
        Vector3 direction;
        double elevation, azimuth;
    } cases[] = {
        {{1, 0, 0}, 0, 0},
        {{0, 1, 0}, 0, 90},
        {{-1, 0, 0}, 0, 180},
        {{0, -1, 0}, 0, 270},
        {{0, 0, 1}, 90, 0},
        {{0, 0, -1}, -90, 0},
        {{1, -1e-20, 0}, 0, 0},  // a tiny negative angle stays in [0, 360)
        {{0.5, 0.5, std::sqrt(0.5)}, 45, 45},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(zok::scene::ElevationDegrees(c.direction), c.elevation, 1e-9)
            << Text(c.direction);
        // For y = -1e-20, adding 360 to the tiny negative angle rounds to exactly 360 in a double.
        // That would fail here, so the result has to wrap to 0.
        EXPECT_NEAR(zok::scene::AzimuthDegrees(c.direction), c.azimuth, 1e-9) << Text(c.direction);
    }
    for (const Vector3& direction : SampleDirections()) {
        const Vector3 back = zok::scene::DirectionOfElevationAzimuth(
            zok::scene::ElevationDegrees(direction), zok::scene::AzimuthDegrees(direction));
        ExpectNear(back, direction, 1e-9, Text(direction));
    }
}

// A cone of half angle a covers 2 pi (1 - cos a) steradians, so a hemisphere gives 90 degrees and
// the full sphere 180. Inputs outside 0 to 4 pi, here -1 and 20, must clamp to the ends instead of
// reaching acos as NaN.
TEST(ConeHalfAngle, FromSolidAngle) {
    struct Case {
        double steradians, degrees;
    } cases[] = {
        {0, 0},
        {2 * std::numbers::pi, 90},
        {4 * std::numbers::pi, 180},
        {-1, 0},
        {20, 180},
        {2 * std::numbers::pi * (1 - std::cos(0.05)), 0.05 * 180 / std::numbers::pi},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(zok::scene::ConeHalfAngleDegrees(c.steradians), c.degrees, 1e-9)
            << c.steradians << " sr";
    }
}

TEST(InFrame, TurnsAMatrixAsItsFrameTurnsTheDirections) {
    // Distinct entries, a zero among them whose sign must survive as written
    const std::array<double, 9> m = {0.5, -0.25, 2.0, -7.0, 3.0, 0.0, 1.5, 11.0, -0.125};
    const Vector3 v{0.3, -1.7, 2.9};
    using Frame = Vector3 (*)(const Vector3&);
    for (const Frame toFrame : {Frame(zok::scene::ToGltf), Frame(zok::scene::ToBlender)}) {
        const std::array<double, 9> f = zok::scene::InFrame(m, toFrame);
        // (F·M·F⁻¹)·(F·v) is F·(M·v), to the bit: only signs and places change
        const Vector3 mv{m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                         m[6] * v.x + m[7] * v.y + m[8] * v.z};
        const Vector3 fv = toFrame(v);
        const Vector3 expected = toFrame(mv);
        const double product[3] = {f[0] * fv.x + f[1] * fv.y + f[2] * fv.z,
                                   f[3] * fv.x + f[4] * fv.y + f[5] * fv.z,
                                   f[6] * fv.x + f[7] * fv.y + f[8] * fv.z};
        // The frame change reorders the terms of each sum, so the last bits may round differently
        // and a small tolerance is needed.
        EXPECT_NEAR(product[0], expected.x, 1e-12);
        EXPECT_NEAR(product[1], expected.y, 1e-12);
        EXPECT_NEAR(product[2], expected.z, 1e-12);
    }
    // glTF's G·M·G⁻¹ entry by entry, G taking (x, y, z) to (-y, z, -x): -0 where -m holds 0
    const std::array<double, 9> g = zok::scene::InFrame(m, zok::scene::ToGltf);
    const std::array<double, 9> written = {m[4],  -m[5], m[3],  -m[7], m[8],
                                           -m[6], m[1],  -m[2], m[0]};
    for (std::size_t i = 0; i < 9; ++i) {
        // -0 and 0 compare equal, so the sign bit needs its own check. Here m[5] is 0, and entry 1
        // must come out as -0.
        EXPECT_EQ(std::signbit(g[i]), std::signbit(written[i])) << i;
        EXPECT_EQ(g[i], written[i]) << i;
    }
}

// The mapping takes (x, y, z) to (-y, z, -x), a proper rotation with determinant +1, so nothing is
// mirrored.
TEST(GltfFrame, AxesAndInverse) {
    struct Case {
        Vector3 ours, gltf;
    } cases[] = {
        {{1, 0, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        // Zero tolerance works because the mapping only swaps and negates components. The -0 that
        // a negated zero leaves still passes.
        ExpectNear(zok::scene::ToGltf(c.ours), c.gltf, 0.0, "to glTF " + Text(c.ours));
        ExpectNear(zok::scene::FromGltf(c.gltf), c.ours, 0.0, "from glTF " + Text(c.gltf));
    }
}

// The mapping takes (x, y, z) to (-y, x, z), a quarter turn about the vertical axis that leaves z
// alone.
TEST(BlenderFrame, AxesAndInverse) {
    struct Case {
        Vector3 ours, blender;
    } cases[] = {
        // The image centre (our -Y) is Blender's +X; a quarter from the left (our +X) is +Y.
        {{0, -1, 0}, {1, 0, 0}},  {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {-1, 0, 0}},
        {{-1, 0, 0}, {0, -1, 0}}, {{0, 0, 1}, {0, 0, 1}}, {{0, 0, -1}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        ExpectNear(zok::scene::ToBlender(c.ours), c.blender, 0.0, "to Blender " + Text(c.ours));
        ExpectNear(zok::scene::FromBlender(c.blender), c.ours, 0.0,
                   "from Blender " + Text(c.blender));
    }
}

TEST(LightRotations, AreUnitAndAimEachLightAtItsDirection) {
    // Every direction, the ones whose rotation is a half turn included: glTF's +X (local -Z
    // already points along -g's opposite), USD's and Blender's -Z.
    for (const Vector3& p : SampleDirections()) {
        const Quaternion gltf = zok::scene::GltfLightRotation(p);
        // When start and target are opposite, their cross product is zero and sets no axis. A
        // rotation built from it alone would lose its unit length or turn into NaN, which this
        // check catches.
        EXPECT_NEAR(QuaternionLength(gltf), 1.0, 1e-12) << Text(p);
        // p points towards the light, while a glTF light shines along its local -Z. The turned -Z
        // must therefore be the opposite of p, taken in glTF's frame.
        ExpectNear(zok::scene::Rotate(gltf, {0, 0, -1}), -zok::scene::ToGltf(p), 1e-12,
                   "glTF light to " + Text(p));

        // No frame conversion here: the USD orientation is compared with p in our own axes. Local
        // +Z faces the light and local -Z carries its emission.
        const Quaternion usd = zok::scene::UsdLightOrient(p);
        EXPECT_NEAR(QuaternionLength(usd), 1.0, 1e-12) << Text(p);
        ExpectNear(zok::scene::Rotate(usd, {0, 0, 1}), p, 1e-12, "USD light to " + Text(p));
        ExpectNear(zok::scene::Rotate(usd, {0, 0, -1}), -p, 1e-12, "USD emission " + Text(p));

        // A Blender sun also shines along its local -Z, but p has to go through ToBlender before
        // the comparison.
        const Quaternion blender = zok::scene::BlenderSunRotation(p);
        EXPECT_NEAR(QuaternionLength(blender), 1.0, 1e-12) << Text(p);
        ExpectNear(zok::scene::Rotate(blender, {0, 0, -1}), -zok::scene::ToBlender(p), 1e-12,
                   "Blender sun to " + Text(p));
    }
}

TEST(LightRotations, KnownQuaternions) {
    // The cosine and sine of 45 degrees, half of a quarter turn. In {h, -h, 0, 0} the minus makes
    // it -90 degrees about +X, which takes (0, 0, -1) to (0, -1, 0).
    const double h = std::sqrt(0.5);
    struct Case {
        const char* where;
        Quaternion got, expected;
    } cases[] = {
        // A glTF light at our -X points along glTF +Z: it shines along -Z unrotated.
        {"glTF -X", zok::scene::GltfLightRotation({-1, 0, 0}), {1, 0, 0, 0}},
        // Our zenith is glTF +Y: shining down means turning -Z to -Y, a quarter turn about +X.
        {"glTF +Z", zok::scene::GltfLightRotation({0, 0, 1}), {h, -h, 0, 0}},
        {"USD +Z", zok::scene::UsdLightOrient({0, 0, 1}), {1, 0, 0, 0}},
        {"USD -Z", zok::scene::UsdLightOrient({0, 0, -1}), {0, 0, -1, 0}},
        {"Blender +Z", zok::scene::BlenderSunRotation({0, 0, 1}), {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // q and -q are the same rotation, so comparing components also pins the sign. For USD -Z
        // it pins the axis of the half turn too, which the aim alone leaves open.
        EXPECT_NEAR(c.got.w, c.expected.w, 1e-12) << c.where;
        EXPECT_NEAR(c.got.x, c.expected.x, 1e-12) << c.where;
        EXPECT_NEAR(c.got.y, c.expected.y, 1e-12) << c.where;
        EXPECT_NEAR(c.got.z, c.expected.z, 1e-12) << c.where;
    }
}

TEST(UsdDome, RotationPutsThePoleUpAndTheCentreAtMinusY) {
    const double angle = zok::scene::kUsdDomeRotateXDegrees * std::numbers::pi / 180.0;
    // A quaternion holds half the angle. The checks below hold for a turn of +90 degrees about X,
    // which takes +Y to +Z and +Z to -Y.
    const Quaternion turn{std::cos(angle / 2), std::sin(angle / 2), 0, 0};
    ExpectNear(zok::scene::Rotate(turn, {0, 1, 0}), {0, 0, 1}, 1e-12, "dome pole");
    ExpectNear(zok::scene::Rotate(turn, {0, 0, 1}), zok::scene::DirectionOfImagePoint({0.5, 0.5}),
               1e-12, "dome texture centre");
    // A turn about X leaves +X in place, so this checks that the texture is not mirrored left to
    // right: +X must sit a quarter of the way across.
    ExpectNear(zok::scene::Rotate(turn, {1, 0, 0}), zok::scene::DirectionOfImagePoint({0.25, 0.5}),
               1e-12, "dome texture quarter");
}

// The points follow the same layout as the image points above. Two ambiguous places are pinned: +Y
// gives u = 0 rather than 1, and the zenith gives u = 0.25, the column of azimuth 0.
TEST(SiblSun, ImagePointOfTheLight) {
    struct Case {
        Vector3 direction;
        double u, v;
    } cases[] = {
        {{0, -1, 0}, 0.5, 0.5},
        {{1, 0, 0}, 0.25, 0.5},
        {{0, 1, 0}, 0.0, 0.5},
        {{0, 0, 1}, 0.25, 0.0},
        {{0.5, -0.5, std::sqrt(0.5)}, 0.375, 0.25},
    };
    for (const Case& c : cases) {
        const ImagePoint point = zok::scene::SiblSunPoint(c.direction);
        EXPECT_NEAR(point.u, c.u, 1e-12) << Text(c.direction);
        EXPECT_NEAR(point.v, c.v, 1e-12) << Text(c.direction);
    }
}

}  // namespace

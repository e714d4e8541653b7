// Light synthesis: pixel-to-direction mapping, light records, and the extraction end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/candidate_mask.h"
#include "core/light_region.h"
#include "core/packed_pixel.h"
#include "lights/pixel_direction.h"
#include "test_support.h"
#include "util/luminance.h"

namespace {

using zok_test::Bits;
using zok_test::HandOver;
using zok_test::ImageRef;
using zok_test::MakeImage;
using zok_test::MaskFromRows;
using zok_test::PixelAt;
using zok_test::Rgb;

/// The angle a row or column maps to, as the mapping computes it in double.
double VerticalAngleOf(int32_t row, int32_t height) {
    // Row 0 maps to -pi/2 and row height / 2 to 0. The last row stops short of +pi/2: with height
    // 4, row 3 gives (3 - 2) * 2 / 4 = 0.5, times pi / 2, which is pi/4. Results are compared bit
    // for bit after rounding to float, so keep the order of the operations.
    return ((static_cast<double>(row) - height * 0.5) * 2 / height) * ZOKPI * 0.5;
}
// The angle falls as the column grows: 3 pi / 2 at column 0, pi/2 at the middle, and with width 8
// column 7 gives pi/2 - 0.75 pi = -pi/4. The range is not wrapped into [-pi, pi], so an angle
// above pi is normal here.
double HorizontalAngleOf(int32_t column, int32_t width) {
    return ZOKPI * 0.5 - ((static_cast<double>(column) - width * 0.5) * 2 / width) * ZOKPI;
}
// Rounds to float and widens again, which gives a double holding a float's value. The widening is
// exact, so the bits of two such doubles agree just when the floats do.
double AsStored(double angle) {
    return static_cast<double>(static_cast<float>(angle));
}

/// The plain reading of the normalisation, as the oracle for its last bits.
ZOKMathVector PlainUnit(double x, double y, double z) {
    // The grouping fixes which sum is rounded first, and with it the last bits of the result.
    // Callers compare those bits, so the terms must not be reordered.
    const double s = (x * x + y * y) + z * z;
    // An exact test, not a tolerance: a vector that passes is returned untouched, so a component
    // of -0.0 keeps its sign.
    if (s == 1.0) {
        return {x, y, z};
    }
    // Without this case 1 / sqrt(0) would be infinite and 0 * infinity would make the components
    // NaN. A NaN input fails both equality tests and falls through, so it reaches all three
    // components by way of f.
    if (s == 0.0) {
        return {1.0, 0.0, 0.0};
    }
    // One reciprocal and three products, not three divisions. The extra rounding can change the
    // last bit against x / sqrt(s), so the two forms are not interchangeable in a bitwise oracle.
    const double f = 1.0 / std::sqrt(s);
    return {x * f, y * f, z * f};
}

/// The colour a removed energy gives: squares in single precision, the rest in double.
ZOKVisColorf PlainColour(float r, float g, float b) {
    // g * g, r * r and b * b are rounded to float before they are widened, while the weights and
    // the sums stay in double. The three weights add up to 1, so a grey (1, 1, 1) gives d = 1.
    const double d =
        std::sqrt((0.587 * static_cast<double>(g * g) + 0.299 * static_cast<double>(r * r)) +
                  0.114 * static_cast<double>(b * b));
    // Keeps 80 % of a channel's distance from d. For (2, 0, 0) d is sqrt(0.299 * 4), about 1.0936,
    // so red becomes 0.9064 * 0.8 + 1.0936 = 1.8187, and green and blue rise from 0 to 0.2187. A
    // grey equals its own d and stays as it is.
    auto desaturate = [d](float c) {
        return static_cast<float>((static_cast<double>(c) - d) * 0.8 + d);
    };
    return {desaturate(r), desaturate(g), desaturate(b), 1.0f};
}

std::string Where(const char* what, int32_t row, int32_t column) {
    return std::string(what) + " at row " + std::to_string(row) + ", column " +
           std::to_string(column);
}

// Stricter than comparing values: 0.0f and -0.0f count as different here, while two NaNs with the
// same bits count as equal.
void ExpectSameDirection(const ZOKMathDirectionf& got, const ZOKMathDirectionf& expected,
                         const std::string& where) {
    EXPECT_EQ(Bits(got.x), Bits(expected.x)) << where << ", x";
    EXPECT_EQ(Bits(got.y), Bits(expected.y)) << where << ", y";
    EXPECT_EQ(Bits(got.z), Bits(expected.z)) << where << ", z";
}

void ExpectNear(const ZOKMathDirectionf& got, double x, double y, double z, double tolerance,
                const std::string& where) {
    EXPECT_NEAR(got.x, x, tolerance) << where << ", x";
    EXPECT_NEAR(got.y, y, tolerance) << where << ", y";
    EXPECT_NEAR(got.z, z, tolerance) << where << ", z";
}

// Pixel-to-direction mapping

class PixelDirection : public ::testing::Test {
protected:
    // Takes the position as row, column but the size as width, height, so Map(5, 13, 64, 32) is
    // row 5 of 32 and column 13 of 64. It goes through the fixture's impl, so the dome and
    // orientation settings made by the test apply to the call.
    ZOKVisHDRILight Map(int32_t row, int32_t column, int32_t width, int32_t height) {
        ZOKVisHDRILight light;
        impl.PixelToDirection(light, PackPixel(row, column), width, height);
        return light;
    }

    // GoogleTest builds a new fixture object for each test, so settings do not carry over between
    // tests. Within one test they stay until changed, which is why the loops below set the radius
    // or orientation again on each pass.
    ZOKVisHDRILightProcessingImpl impl;
};

TEST_F(PixelDirection, AnglesOfAnEightByFourImageAreStoredAsFloats) {
    struct Case {
        int32_t row, column;
        double verticalPi, horizontalPi;  // multiples of pi
    };
    // Row 3 of 4 gives (3 - 2) * 2 / 4 * 0.5 = 0.25 and column 7 of 8 gives 0.5 - (7 - 4) * 2 / 8
    // = -0.25, both in multiples of pi. Sizes that are powers of two keep these fractions exact.
    const Case cases[] = {
        {0, 0, -0.5, 1.5}, {2, 4, 0.0, 0.5}, {3, 7, 0.25, -0.25}, {1, 2, -0.25, 1.0}};
    for (const Case& c : cases) {
        const std::string where = Where("centroid", c.row, c.column);
        const ZOKVisHDRILight light = Map(c.row, c.column, 8, 4);
        // The angles are checked twice: here against the formula of the helpers, and below against
        // the multiples written out in the table, so a mistake shared by the helpers and the
        // mapping would still show.
        EXPECT_EQ(Bits(light.verticalAngle), Bits(AsStored(VerticalAngleOf(c.row, 4)))) << where;
        EXPECT_EQ(Bits(light.horizontalAngle), Bits(AsStored(HorizontalAngleOf(c.column, 8))))
            << where;
        EXPECT_EQ(Bits(light.verticalAngle), Bits(AsStored(c.verticalPi * ZOKPI))) << where;
        EXPECT_EQ(Bits(light.horizontalAngle), Bits(AsStored(c.horizontalPi * ZOKPI))) << where;
        // The direction is the reverse of the spherical point of the stored angles.
        const double v = light.verticalAngle;
        const double h = light.horizontalAngle;
        // For row 2, column 4 the angles are 0 and pi/2, which gives (0, -1, 0). The tolerance is
        // needed because the cosine of a rounded pi/2 is tiny but not zero.
        ExpectNear(light.direction, -std::cos(v) * std::cos(h), -std::cos(v) * std::sin(h),
                   -std::sin(v), 1e-6, where);
    }
}

TEST_F(PixelDirection, ZIsUpAndTheCentreColumnLooksAlongMinusY) {
    struct Case {
        const char* name;
        int32_t row, column;
        double x, y, z;
    };
    // In the top row the vertical angle is -pi/2, its cosine vanishes and the column no longer
    // matters, so column 20 is arbitrary. Column 16 of 64 has the horizontal angle pi/2 + pi/2 =
    // pi, and -cos(pi) turns that into +X.
    const Case cases[] = {
        {"top row", 0, 20, 0.0, 0.0, 1.0},
        {"middle row, centre column", 16, 32, 0.0, -1.0, 0.0},
        {"middle row, quarter column", 16, 16, 1.0, 0.0, 0.0},
        {"middle row, three-quarter column", 16, 48, -1.0, 0.0, 0.0},
        {"middle row, first column", 16, 0, 0.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        ExpectNear(Map(c.row, c.column, 64, 32).direction, c.x, c.y, c.z, 1e-6, c.name);
    }
    // Angles 0 and 0 make every step exact here.
    const ZOKMathDirectionf exact = Map(16, 48, 64, 32).direction;
    // Compared by value and not by bits, because negating cos(0) * sin(0) gives a negative zero,
    // which still equals 0.0f.
    EXPECT_EQ(exact.x, -1.0f);
    EXPECT_EQ(exact.y, 0.0f);
    EXPECT_EQ(exact.z, 0.0f);
}

TEST(UnitDirection, NormalisesWithItsExactTests) {
    struct Case {
        double x, y, z;
    };
    // Squared lengths of exactly 1.0 come back bit for bit, the sign of a zero included.
    const Case units[] = {
        {1, 0, 0}, {-0.0, -1, 0.0}, {0.6, 0.8, 0}, {0.36, 0.48, 0.8}, {2.0 / 3, 2.0 / 3, 1.0 / 3}};
    for (const Case& c : units) {
        // Guards the table itself. Components such as 0.6 and 0.8 are not exact in binary, so it
        // is the rounded sum that has to hit 1.0. An entry that missed it would take the general
        // path and prove nothing about the untouched return.
        ASSERT_EQ((c.x * c.x + c.y * c.y) + c.z * c.z, 1.0);
        const ZOKMathVector v = ToUnitDirection(c.x, c.y, c.z);
        EXPECT_EQ(Bits(v.x), Bits(c.x));
        EXPECT_EQ(Bits(v.y), Bits(c.y));
        EXPECT_EQ(Bits(v.z), Bits(c.z));
    }

    // A vector without length has no direction of its own; the rule is that it becomes +X.
    const ZOKMathVector zero = ToUnitDirection(0, 0, 0);
    EXPECT_EQ(zero.x, 1.0);
    EXPECT_EQ(zero.y, 0.0);
    EXPECT_EQ(zero.z, 0.0);
    // The squared length is 4 and 1 / sqrt(4) = 0.5 is exact, so even this scaled result can be
    // compared bit for bit.
    const ZOKMathVector up = ToUnitDirection(0, 0, 2);
    EXPECT_EQ(Bits(up.x), Bits(0.0));
    EXPECT_EQ(Bits(up.y), Bits(0.0));
    EXPECT_EQ(Bits(up.z), Bits(1.0));
    // Here the factor is 1 / 5, which binary cannot hold exactly, so 3 * 0.2 lands a rounding step
    // away from 0.6 and a small tolerance is needed.
    const ZOKMathVector threeFour = ToUnitDirection(0, 3, 4);
    EXPECT_NEAR(threeFour.x, 0.0, 1e-15);
    EXPECT_NEAR(threeFour.y, 0.6, 1e-15);
    EXPECT_NEAR(threeFour.z, 0.8, 1e-15);

    // Away from the exact cases the last bits follow x * (1 / sqrt(s)).
    std::mt19937 random(7u);
    // The seed is fixed, but the standard leaves the algorithm of this distribution to the
    // library, so the samples may differ between platforms. That does no harm, since the expected
    // value is worked out from the same sample.
    std::uniform_real_distribution<double> component(-3.0, 3.0);
    std::vector<Case> general = {{0, 3, 4}, {1e-3, -2e-3, 5e-4}};
    for (int i = 0; i < 50; ++i) {
        general.push_back({component(random), component(random), component(random)});
    }
    for (const Case& c : general) {
        const ZOKMathVector got = ToUnitDirection(c.x, c.y, c.z);
        const ZOKMathVector expected = PlainUnit(c.x, c.y, c.z);
        // The inputs are printed because a failing random sample could not be found from the
        // test's source.
        EXPECT_EQ(Bits(got.x), Bits(expected.x)) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(Bits(got.y), Bits(expected.y)) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(Bits(got.z), Bits(expected.z)) << c.x << " " << c.y << " " << c.z;
    }

    // One NaN component is enough to spoil the squared length, which then multiplies into the
    // other two components as well.
    const ZOKMathVector nan = ToUnitDirection(std::numeric_limits<double>::quiet_NaN(), 0, 1);
    EXPECT_TRUE(std::isnan(nan.x) && std::isnan(nan.y) && std::isnan(nan.z));
}

TEST_F(PixelDirection, WithoutAPositiveDomeRadiusTheHeightDoesNothing) {
    // Taken before any dome value is set, so it also ties the default settings to the uncorrected
    // direction.
    const ZOKVisHDRILight reference = Map(5, 13, 64, 32);
    // NaN is neither greater than zero nor less than or equal to it. It belongs with 0 and -2 just
    // when the correction is switched on by a test for a positive radius; a test that switches it
    // off for radius <= 0 would let NaN through.
    const float radii[] = {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()};
    const float heights[] = {0.0f, 1.0f, -5.0f, 1e6f};
    for (float radius : radii) {
        for (float height : heights) {
            impl.domeRadius = radius;
            impl.domeHeight = height;
            ExpectSameDirection(
                Map(5, 13, 64, 32).direction, reference.direction,
                "radius " + std::to_string(radius) + ", height " + std::to_string(height));
        }
    }
}

TEST_F(PixelDirection, DomeHeightZeroKeepsTheDirection) {
    for (int32_t row = 0; row < 32; row += 5) {
        for (int32_t column = 0; column < 64; column += 9) {
            // The previous pass left the radius at 2, so it has to go back to 0 before the plain
            // direction is measured.
            impl.domeRadius = 0.0f;
            const ZOKMathDirectionf plain = Map(row, column, 64, 32).direction;
            impl.domeRadius = 2.0f;
            impl.domeHeight = 0.0f;
            const ZOKMathDirectionf corrected = Map(row, column, 64, 32).direction;
            const std::string where = Where("centroid", row, column);
            // With height 0 the offset is 0 / 2 = 0, but normalising again may move the last bits.
            // EXPECT_FLOAT_EQ allows for that with its four units in the last place.
            EXPECT_FLOAT_EQ(corrected.x, plain.x) << where;
            EXPECT_FLOAT_EQ(corrected.y, plain.y) << where;
            EXPECT_FLOAT_EQ(corrected.z, plain.z) << where;
        }
    }
}

TEST_F(PixelDirection, DomeCorrectionDividesInSinglePrecision) {
    // At angles 0 and 0 the uncorrected direction is exactly (-1, 0, 0) and the dome's up is
    // (0, 0, 1), so the corrected direction is the unit form of (-1, 0, -k). For 2 / 3 the
    // double quotient would give other float bits.
    impl.domeHeight = 2.0f;
    impl.domeRadius = 3.0f;
    // The quotient is rounded to float first and then widened, giving about 0.66666669 where the
    // double quotient is 0.66666667.
    const double k = static_cast<double>(2.0f / 3.0f);
    // The length of (-1, 0, -0.6667) is about 1.2019, so the expected direction is about (-0.832,
    // 0, -0.555), which also satisfies the last check below.
    const ZOKMathVector expected = PlainUnit(-1.0, -0.0, -k);
    const ZOKMathDirectionf got = Map(2, 6, 8, 4).direction;
    EXPECT_EQ(Bits(got.x), Bits(static_cast<float>(expected.x)));
    EXPECT_EQ(got.y, 0.0f);
    EXPECT_EQ(Bits(got.z), Bits(static_cast<float>(expected.z)));
    EXPECT_LT(got.z, -0.5f);  // the viewpoint above the centre sees the dome point lower
}

TEST_F(PixelDirection, DomeUpIsTheTransformedThirdAxis) {
    impl.orientation = ZOKMathTransformation::Rotation(ZOKMathVector(1, 0, 0), 0.7);
    // The dome's up follows the orientation. With a tilt of 0.7 radians about X it is no longer
    // (0, 0, 1), so a correction along the fixed Z axis would fail this test.
    const ZOKMathVector up = impl.orientation * ZOKMathVector(0, 0, 1);
    for (int32_t row = 2; row < 32; row += 7) {
        for (int32_t column = 1; column < 64; column += 11) {
            // With the radius at 0 this yields the direction already turned by the orientation but
            // without the dome offset, which is the starting point for the expected value.
            impl.domeRadius = 0.0f;
            const ZOKMathDirectionf centre = Map(row, column, 64, 32).direction;
            impl.domeRadius = 4.0f;
            impl.domeHeight = 1.0f;
            const ZOKMathDirectionf corrected = Map(row, column, 64, 32).direction;
            // 0.25 is the height 1 over the radius 4 and is exact in float, so the quotient adds
            // no error. The tolerance covers the rounding of the centre direction to float before
            // it is used here.
            const ZOKMathVector expected =
                PlainUnit(centre.x - up.x * 0.25, centre.y - up.y * 0.25, centre.z - up.z * 0.25);
            ExpectNear(corrected, expected.x, expected.y, expected.z, 2e-6,
                       Where("centroid", row, column));
        }
    }
}

// Only a singular orientation can put the dome point exactly on the viewpoint: a rotation keeps
// the direction at right angles to the dome's up axis here. This one maps the exact direction
// (-1, 0, 0) to itself and the third axis to (-1, 0, 0), so with k = 1 the difference is zero.
TEST_F(PixelDirection, ViewpointOnTheDomePointGivesPlusX) {
    // The arguments run row by row, three rows of four. The first three columns are the images of
    // the axes, so the third axis goes to (-1, 0, 0); the fourth column is a translation, set to
    // 5, 6, 7 to show that it plays no part.
    impl.orientation = ZOKMathTransformation(1, 0, -1, 5,  //
                                             0, 1, 0, 6,   //
                                             0, 0, 0, 7);
    impl.domeRadius = 2.0f;
    impl.domeHeight = 0.0f;
    // Confirms the premise first: without the offset the direction is exactly (-1, 0, 0), so the
    // tolerance is zero.
    ExpectNear(Map(2, 6, 8, 4).direction, -1.0, 0.0, 0.0, 0.0, "without the offset");
    // Now k = 2 / 2 = 1 and (-1, 0, 0) - 1 * (-1, 0, 0) is the zero vector, for which the
    // normalisation gives (1, 0, 0).
    impl.domeHeight = 2.0f;
    const ZOKMathDirectionf d = Map(2, 6, 8, 4).direction;
    EXPECT_EQ(d.x, 1.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 0.0f);
}

TEST_F(PixelDirection, OrientationTurnsEveryDirection) {
    const ZOKMathTransformation quarterTurn =
        ZOKMathTransformation::Rotation(ZOKMathVector(0, 0, 1), ZOKPI / 2);
    const ZOKMathTransformation shiftOnly(1, 0, 0, 3,   //
                                          0, 1, 0, -4,  //
                                          0, 0, 1, 5);
    for (int32_t row = 0; row < 32; row += 3) {
        for (int32_t column = 0; column < 64; column += 5) {
            const std::string where = Where("centroid", row, column);
            // The previous pass ended with shiftOnly in place, so the base direction needs a fresh
            // default orientation.
            impl.orientation = ZOKMathTransformation();
            const ZOKMathDirectionf base = Map(row, column, 64, 32).direction;
            impl.orientation = quarterTurn;
            // A quarter turn about Z takes (x, y, z) to (-y, x, z). It needs a tolerance because
            // the cosine of pi / 2 is not exactly zero in floating point.
            ExpectNear(Map(row, column, 64, 32).direction, -base.y, base.x, base.z, 1e-6, where);
            // A vector is a displacement: the translation column has no effect.
            impl.orientation = shiftOnly;
            const ZOKMathDirectionf shifted = Map(row, column, 64, 32).direction;
            // Exact equality is fair here: the matrix part multiplies by 1 and adds zeros, which
            // changes no value.
            EXPECT_EQ(shifted.x, base.x) << where;
            EXPECT_EQ(shifted.y, base.y) << where;
            EXPECT_EQ(shifted.z, base.z) << where;
        }
    }
}

// Light records

/// An instance with images, weights and a mask set, so that BuildLights runs alone.
class LightRecords : public ::testing::Test {
protected:
    // The number of mask rows must match the image height, since it also sets the number of row
    // weights. The references passed in stay usable, and tests read the processed pixels through
    // them after BuildLights.
    void Install(const ImageRef& source, const ImageRef& processed,
                 const std::vector<std::string>& rows) {
        HandOver(impl.sourceImage, source);
        HandOver(impl.processedImage, processed);
        // Weights of 1 make a region's removed energy the plain difference between source and
        // processed pixels, so the expected colours can be worked out by hand.
        impl.rowWeights.assign(rows.size(), 1.0f);
        impl.candidateMask = MaskFromRows(rows);
    }

    /// Fills the host's list, which BuildLights must empty whatever it yields.
    void FillHostList() {
        // Three stale entries are as many as the fullest case yields, so the size alone could not
        // tell old from new there. The count of 99 in the first entry can.
        result.lights.assign(3, ZOKVisHDRILight());
        result.lights[0].pixelCount = 99;
    }

    ZOKVisHDRILightProcessingImpl impl;
    ZOKVisHDRILightResult result;
};

TEST_F(LightRecords, ColourAndIntensityComeFromTheRemovedEnergy) {
    struct Case {
        const char* name;
        Rgb energy;
    };
    const Case cases[] = {
        {"grey one", {1.0f, 1.0f, 1.0f}},
        {"red two", {2.0f, 0.0f, 0.0f}},
        {"nothing removed", {0.0f, 0.0f, 0.0f}},
        // Squares in double, or single-precision coefficients, give other bits for this one.
        {"coloured", {0x1.d42d8p+1f, 0x1.1e0c98p+2f, 0x1.b9090cp+1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The energy sits in the one pixel the mask marks, and the processed image is black, so
        // source minus processed is exactly c.energy.
        ImageRef source = MakeImage(3, 3, 3, [&](int32_t x, int32_t y) {
            return x == 1 && y == 1 ? c.energy : Rgb{0, 0, 0};
        });
        ImageRef processed = MakeImage(3, 3, 3, [](int32_t, int32_t) { return Rgb{0, 0, 0}; });
        Install(source, processed, {"...", ".X.", "..."});
        impl.BuildLights(result);

        ASSERT_EQ(result.lights.size(), 1u);
        const ZOKVisHDRILight& light = result.lights[0];
        const ZOKVisColorf expected = PlainColour(c.energy.r, c.energy.g, c.energy.b);
        EXPECT_EQ(Bits(light.colour.red), Bits(expected.red));
        EXPECT_EQ(Bits(light.colour.green), Bits(expected.green));
        EXPECT_EQ(Bits(light.colour.blue), Bits(expected.blue));
        EXPECT_EQ(Bits(light.colour.alpha), Bits(1.0f));
        const float luminance = Luminance(c.energy.r, c.energy.g, c.energy.b);
        // The luminance is a float, widened before the division and narrowed once afterwards.
        // Dividing in single precision could give other bits.
        EXPECT_EQ(Bits(light.intensity),
                  Bits(static_cast<float>(static_cast<double>(luminance) / ZOKPI)));
        EXPECT_EQ(light.pixelCount, 1);
        // The centroid of a single pixel is that pixel, so mapping (1, 1) directly must reproduce
        // the angles and the direction of the record.
        ZOKVisHDRILight mapped;
        impl.PixelToDirection(mapped, PackPixel(1, 1), 3, 3);
        EXPECT_EQ(Bits(light.verticalAngle), Bits(mapped.verticalAngle));
        EXPECT_EQ(Bits(light.horizontalAngle), Bits(mapped.horizontalAngle));
        ExpectSameDirection(light.direction, mapped.direction, "centroid (1, 1)");
        // Clears the instance before the next case installs its own images, while this pass's
        // image references are still in scope.
        impl.ResetToDefaults();
    }
}

// Checks PlainColour itself and not the implementation, since the bitwise comparisons in the other
// tests are worth no more than this oracle.
TEST_F(LightRecords, NamedColoursComeOutAsWritten) {
    const double d = std::sqrt(0.299 * 4);
    const ZOKVisColorf red = PlainColour(2.0f, 0.0f, 0.0f);
    // (2 - d) * 0.8 + d is the same as 2 * 0.8 + d * 0.2, about 1.8187 with d = 1.0936.
    EXPECT_NEAR(red.red, 2 * 0.8 + d * 0.2, 1e-6);
    EXPECT_NEAR(red.green, d * 0.2, 1e-6);
    EXPECT_NEAR(red.blue, d * 0.2, 1e-6);
    const ZOKVisColorf grey = PlainColour(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(grey.red, 1.0f);
    EXPECT_EQ(grey.green, 1.0f);
    EXPECT_EQ(grey.blue, 1.0f);
    const ZOKVisColorf black = PlainColour(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(Bits(black.red), Bits(0.0f));
    EXPECT_EQ(Bits(black.green), Bits(0.0f));
    EXPECT_EQ(Bits(black.blue), Bits(0.0f));
}

TEST_F(LightRecords, RemovedLuminanceOfPiGivesIntensityOne) {
    // A green energy whose single-precision luminance is exactly float(pi).
    const float green = 0x1.56864cp+2f;
    ImageRef source = MakeImage(3, 3, 3, [&](int32_t x, int32_t y) {
        return x == 1 && y == 1 ? Rgb{0.0f, green, 0.0f} : Rgb{0, 0, 0};
    });
    ImageRef processed = MakeImage(3, 3, 3, [](int32_t, int32_t) { return Rgb{0, 0, 0}; });
    Install(source, processed, {"...", ".X.", "..."});
    impl.BuildLights(result);
    ASSERT_EQ(result.lights.size(), 1u);
    ASSERT_EQ(impl.regions.size(), 1u);
    // Pins the premise: if the luminance weights changed, this would fail first and show that the
    // green value above no longer fits, before the intensity is judged.
    ASSERT_EQ(Bits(impl.regions[0]->removedLuminance),
              Bits(static_cast<double>(static_cast<float>(ZOKPI))));
    // float(pi) is slightly larger than pi, so the quotient is about 1.00000003. That is less than
    // half a float step above 1 and rounds to exactly 1.0f.
    EXPECT_EQ(Bits(result.lights[0].intensity), Bits(1.0f));
}

TEST_F(LightRecords, KeepsTheFirstRegionsOfTheRanking) {
    // Areas of 1, 2 and 3 pixels; equally bright, so the larger ranks first. Their centroids are
    // (1, 1), (1, 3) and (1, 7).
    const std::vector<std::string> rows = {"..........", ".X.XX.XXX.", ".........."};
    struct Area {
        int32_t pixelCount;
        int32_t centroidColumn;
        int32_t firstColumn;
    };
    // In ranking order, the reverse of their order in the image. The two-pixel area covers columns
    // 3 and 4, whose mean of 3.5 becomes 3.
    const Area ranked[] = {{3, 7, 6}, {2, 3, 3}, {1, 1, 1}};
    struct Case {
        int32_t keep;
        std::size_t lights;
    };
    // Zero keeps nothing, a number above the three areas keeps them all, and a negative number
    // means no limit.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {-1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("lightsToKeep " + std::to_string(c.keep));
        ImageRef source = MakeImage(10, 3, 3, [](int32_t, int32_t) { return Rgb{2, 2, 2}; });
        ImageRef processed = MakeImage(10, 3, 3, [](int32_t, int32_t) {
            return Rgb{0.5f, 0.5f, 0.5f};
        });
        Install(source, processed, rows);
        // Has to be set on each pass because the reset at the end of the previous one came in
        // between.
        impl.lightsToKeep = c.keep;
        FillHostList();
        impl.BuildLights(result);

        ASSERT_EQ(result.lights.size(), c.lights);
        EXPECT_EQ(impl.regions.size(), c.lights);
        // Runs over the three areas and not over the lights returned, so the pixels of dropped
        // areas are checked as well.
        for (std::size_t i = 0; i < 3; ++i) {
            const Area& area = ranked[i];
            if (i < c.lights) {
                const ZOKVisHDRILight& light = result.lights[i];
                EXPECT_EQ(light.pixelCount, area.pixelCount) << "light " << i;
                ZOKVisHDRILight mapped;
                impl.PixelToDirection(mapped, PackPixel(1, area.centroidColumn), 10, 3);
                EXPECT_EQ(Bits(light.horizontalAngle), Bits(mapped.horizontalAngle))
                    << "light " << i;
                ExpectSameDirection(light.direction, mapped.direction,
                                    "light " + std::to_string(i));
            }
            // Dropped areas are restored; kept ones stay removed.
            const float expected = i < c.lights ? 0.5f : 2.0f;
            for (int32_t x = area.firstColumn; x < area.firstColumn + area.pixelCount; ++x) {
                const float* pixel = PixelAt(processed.get(), x, 1);
                for (int channel = 0; channel < 3; ++channel) {
                    EXPECT_EQ(pixel[channel], expected)
                        << "row 1, column " << x << ", channel " << channel;
                }
            }
        }
        impl.ResetToDefaults();
    }
}

TEST_F(LightRecords, NoCandidateEmptiesTheHostList) {
    // The two images are equal and the mask marks nothing, so no region can form. The stale host
    // entries must still go, or the host would see lights from an earlier call.
    ImageRef source = MakeImage(4, 2, 3, [](int32_t, int32_t) { return Rgb{1, 1, 1}; });
    ImageRef processed = MakeImage(4, 2, 3, [](int32_t, int32_t) { return Rgb{1, 1, 1}; });
    Install(source, processed, {"....", "...."});
    FillHostList();
    impl.BuildLights(result);
    EXPECT_TRUE(result.lights.empty());
    EXPECT_TRUE(impl.regions.empty());
}

// The extraction end to end

constexpr int32_t kDiscWidth = 256;
// Half the width, so one pixel spans the same angle both ways: 2 pi / 256 = pi / 128.
constexpr int32_t kDiscHeight = 128;
constexpr int32_t kDiscRadius = 3;
constexpr Rgb kDiscColour = {12.0f, 9.0f, 6.0f};
// Must stay below the threshold in use, because the tests expect sky pixels to come through bit
// for bit.
constexpr Rgb kSkyColour = {0.3f, 0.2f, 0.1f};

// The pixel comes as x, y but the centre as row, column, so the order flips between the two pairs.
// The edge is included, which makes a disc of radius 3 cover 29 pixels as long as it lies wholly
// inside the image.
bool InDisc(int32_t x, int32_t y, int32_t row, int32_t column) {
    const int32_t dx = x - column;
    const int32_t dy = y - row;
    return dx * dx + dy * dy <= kDiscRadius * kDiscRadius;
}

ImageRef MakeDiscImage(int32_t row, int32_t column) {
    return MakeImage(kDiscWidth, kDiscHeight, 3, [=](int32_t x, int32_t y) {
        return InDisc(x, y, row, column) ? kDiscColour : kSkyColour;
    });
}

void ExpectSameLights(const std::vector<ZOKVisHDRILight>& got,
                      const std::vector<ZOKVisHDRILight>& expected) {
    // Stops before the loop when the sizes differ, so expected[i] cannot run past its end. It
    // leaves this helper but not the calling test.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string where = "light " + std::to_string(i);
        EXPECT_EQ(Bits(got[i].verticalAngle), Bits(expected[i].verticalAngle)) << where;
        EXPECT_EQ(Bits(got[i].horizontalAngle), Bits(expected[i].horizontalAngle)) << where;
        ExpectSameDirection(got[i].direction, expected[i].direction, where);
        EXPECT_EQ(got[i].pixelCount, expected[i].pixelCount) << where;
        EXPECT_EQ(Bits(got[i].intensity), Bits(expected[i].intensity)) << where;
        EXPECT_EQ(Bits(got[i].colour.red), Bits(expected[i].colour.red)) << where;
        EXPECT_EQ(Bits(got[i].colour.green), Bits(expected[i].colour.green)) << where;
        EXPECT_EQ(Bits(got[i].colour.blue), Bits(expected[i].colour.blue)) << where;
        EXPECT_EQ(Bits(got[i].colour.alpha), Bits(expected[i].colour.alpha)) << where;
    }
}

TEST(ExtractLights, OneDiscGivesOneLightTowardsIt) {
    struct Case {
        const char* name;
        int32_t row, column;
        double x, y, z;  // roughly the direction to expect
    };
    // Rows 3 and 124 are the outermost centres at which a disc of radius 3 still fits into 128
    // rows. They lie a little off the poles: the cosine of the vertical angle is about 0.074 and
    // 0.098, hence the tolerance of 0.1 on the direction below.
    const Case cases[] = {
        {"middle row, centre column", 64, 128, 0.0, -1.0, 0.0},
        {"middle row, three-quarter column", 64, 192, -1.0, 0.0, 0.0},
        {"top rows", 3, 100, 0.0, 0.0, 1.0},
        {"bottom rows", 124, 30, 0.0, 0.0, -1.0},
    };
    // Two pixels either way of the disc's centre, in angle.
    const double slack = 2.0 * 2.0 * ZOKPI / kDiscWidth;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRef image = MakeDiscImage(c.row, c.column);
        ZOKVisHDRILightProcessingImpl impl;
        ZOKVisHDRILightResult result;
        ASSERT_EQ(impl.ExtractLights(zok_test::ExactParameters(image.get()), result), 0);
        ImageRef processed(result.processedImage);
        ASSERT_TRUE(processed);

        // Counted from the predicate that drew the image, so the expected area follows if the
        // radius is changed.
        int32_t discPixels = 0;
        for (int32_t y = 0; y < kDiscHeight; ++y) {
            for (int32_t x = 0; x < kDiscWidth; ++x) {
                discPixels += InDisc(x, y, c.row, c.column) ? 1 : 0;
            }
        }
        ASSERT_EQ(result.lights.size(), 1u);
        const ZOKVisHDRILight& light = result.lights[0];
        EXPECT_EQ(light.pixelCount, discPixels);
        EXPECT_NEAR(light.verticalAngle, VerticalAngleOf(c.row, kDiscHeight), slack);
        EXPECT_NEAR(light.horizontalAngle, HorizontalAngleOf(c.column, kDiscWidth), slack);
        ExpectNear(light.direction, c.x, c.y, c.z, 0.1, c.name);

        // The record is that of the kept region.
        ASSERT_EQ(impl.regions.size(), 1u);
        const LightRegion& region = *impl.regions[0];
        ZOKVisHDRILight mapped;
        // region.centroid is already a packed pixel and goes in as it is. Mapping it again ties
        // the record to the region exactly, where the checks above allow for two pixels.
        impl.PixelToDirection(mapped, region.centroid, kDiscWidth, kDiscHeight);
        ExpectSameDirection(light.direction, mapped.direction, "direction of the centroid");
        EXPECT_EQ(Bits(light.intensity), Bits(static_cast<float>(region.removedLuminance / ZOKPI)));
        const ZOKVisColorf colour =
            PlainColour(region.removedEnergy[0], region.removedEnergy[1], region.removedEnergy[2]);
        EXPECT_EQ(Bits(light.colour.red), Bits(colour.red));
        EXPECT_EQ(Bits(light.colour.green), Bits(colour.green));
        EXPECT_EQ(Bits(light.colour.blue), Bits(colour.blue));
    }
}

// In mode 0 the light carries exactly what was taken out of the image: what is left plus what
// was removed is the source, row weights and all, up to float rounding.
TEST(ExtractLights, RemovedEnergyPlusWhatIsLeftIsTheSource) {
    // Away from the middle row the row weights differ from one row of the disc to the next, so an
    // energy summed without them would not balance.
    const int32_t row = 40;
    const int32_t column = 77;
    ImageRef image = MakeDiscImage(row, column);
    ZOKVisHDRILightProcessingImpl impl;
    ZOKVisHDRILightResult result;
    ZOKVisHDRILightParameters parameters = zok_test::ExactParameters(image.get());
    // The balance below holds for this mode with weighting on. The asserts make a change in the
    // helper's parameters show up here and not as a puzzling mismatch of sums.
    ASSERT_EQ(parameters.mode, 0);
    ASSERT_EQ(parameters.solidAngleWeighting, 1);
    ASSERT_EQ(impl.ExtractLights(parameters, result), 0);
    ImageRef processed(result.processedImage);
    ASSERT_EQ(result.lights.size(), 1u);
    ASSERT_EQ(impl.regions.size(), 1u);
    ASSERT_EQ(impl.rowWeights.size(), static_cast<std::size_t>(kDiscHeight));

    // Weighting on: the weights of all pixels add up to the sphere (the midpoint rule over 128
    // rows overshoots by 2.5e-5).
    double sphere = 0.0;
    for (float w : impl.rowWeights) {
        // One weight serves a whole row, so it counts once for each of the 256 pixels in it.
        sphere += static_cast<double>(w) * kDiscWidth;
    }
    EXPECT_NEAR(sphere, 4.0 * ZOKPI, 4.0 * ZOKPI * 1e-4);

    double sourceSum[3] = {0, 0, 0};
    double leftSum[3] = {0, 0, 0};
    for (int32_t y = 0; y < kDiscHeight; ++y) {
        for (int32_t x = 0; x < kDiscWidth; ++x) {
            const float* src = PixelAt(image.get(), x, y);
            const float* left = PixelAt(processed.get(), x, y);
            if (!InDisc(x, y, row, column)) {
                // Outside the disc nothing may change, not even in the last bit. Such pixels would
                // add the same amount to both sums, so they are left out of the balance.
                for (int channel = 0; channel < 3; ++channel) {
                    ASSERT_EQ(Bits(left[channel]), Bits(src[channel]))
                        << "row " << y << ", column " << x << ", channel " << channel;
                }
                continue;
            }
            // The disc is clamped down to the threshold.
            EXPECT_NEAR(Luminance(left[0], left[1], left[2]), parameters.threshold, 1e-5)
                << "row " << y << ", column " << x;
            // The removed energy is gathered with these weights, so the source and the remainder
            // must be weighted the same way to be comparable.
            const double w = impl.rowWeights[y];
            for (int channel = 0; channel < 3; ++channel) {
                sourceSum[channel] += src[channel] * w;
                leftSum[channel] += left[channel] * w;
            }
        }
    }
    const LightRegion& region = *impl.regions[0];
    for (int channel = 0; channel < 3; ++channel) {
        // The tolerance scales with the channel's own sum, because the disc's red is twice its
        // blue.
        EXPECT_NEAR(region.removedEnergy[channel] + leftSum[channel], sourceSum[channel],
                    sourceSum[channel] * 1e-5)
            << "channel " << channel;
    }
}

TEST(ExtractLights, NothingRemovedGivesBlackLightsOfZeroIntensity) {
    ImageRef image = MakeDiscImage(64, 128);
    ZOKVisHDRILightProcessingImpl impl;
    ZOKVisHDRILightResult result;
    ZOKVisHDRILightParameters parameters = zok_test::ExactParameters(image.get());
    // In this mode nothing is taken out of the image, yet the region is still found. The light
    // keeps its area and direction but has no energy to draw a colour or intensity from.
    parameters.mode = 2;
    ASSERT_EQ(impl.ExtractLights(parameters, result), 0);
    ImageRef processed(result.processedImage);
    ASSERT_EQ(result.lights.size(), 1u);
    const ZOKVisHDRILight& light = result.lights[0];
    EXPECT_GT(light.pixelCount, 1);
    EXPECT_EQ(Bits(light.intensity), Bits(0.0f));
    EXPECT_EQ(Bits(light.colour.red), Bits(0.0f));
    EXPECT_EQ(Bits(light.colour.green), Bits(0.0f));
    EXPECT_EQ(Bits(light.colour.blue), Bits(0.0f));
    EXPECT_EQ(light.colour.alpha, 1.0f);
}

TEST(ExtractLights, RepeatingAnExtractionGivesTheSameResult) {
    // Four channels here, and three discs of which two share the brightest colour. The grey one of
    // 3 is dimmer, so keeping two lights forces the ranking to drop a region.
    ImageRef image = MakeImage(kDiscWidth, kDiscHeight, 4, [](int32_t x, int32_t y) {
        if (InDisc(x, y, 20, 50) || InDisc(x, y, 90, 200)) {
            return kDiscColour;
        }
        return InDisc(x, y, 60, 10) ? Rgb{3.0f, 3.0f, 3.0f} : kSkyColour;
    });
    // The same instance serves each run, so anything left over from an earlier extraction would
    // show up as a difference.
    ZOKVisHDRILightProcessingImpl impl;
    ZOKVisHDRILightParameters parameters;  // default filters this time
    parameters.image = image.get();
    parameters.lightsToKeep = 2;

    ZOKVisHDRILightResult first;
    ASSERT_EQ(impl.ExtractLights(parameters, first), 0);
    ImageRef firstImage(first.processedImage);
    ASSERT_EQ(first.lights.size(), 2u);

    // The first pass is a plain repeat, the second changes the reserved field, which must have no
    // influence on the result.
    for (float reserved : {0.0f, 123.0f}) {
        SCOPED_TRACE("reserved " + std::to_string(reserved));
        parameters.reserved = reserved;
        ZOKVisHDRILightResult again;
        // Five stale entries against two expected lights: appending to the host's list would fail
        // the size check.
        again.lights.assign(5, ZOKVisHDRILight());
        ASSERT_EQ(impl.ExtractLights(parameters, again), 0);
        ImageRef againImage(again.processedImage);
        EXPECT_EQ(Bits(again.mapMaximum), Bits(first.mapMaximum));
        ExpectSameLights(again.lights, first.lights);
        for (int32_t y = 0; y < kDiscHeight; ++y) {
            for (int32_t x = 0; x < kDiscWidth; ++x) {
                const float* a = PixelAt(againImage.get(), x, y);
                const float* b = PixelAt(firstImage.get(), x, y);
                for (int channel = 0; channel < 4; ++channel) {
                    // ASSERT stops at the first difference; EXPECT could print up to 256 * 128 * 4
                    // = 131072 failures.
                    ASSERT_EQ(Bits(a[channel]), Bits(b[channel]))
                        << "row " << y << ", column " << x << ", channel " << channel;
                }
            }
        }
    }
}

}  // namespace

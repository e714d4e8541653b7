// Synthetic skies for the scene tests: a small disc of light (with, if asked, a faint glow round
// it) or a rectangle of light, on a dim, uniform background.
#pragma once

#include <cmath>
#include <numbers>

#include "scene/directions.h"
#include "test_support.h"

namespace zok_test {

struct DiscSky {
    int32_t width = 256;
    int32_t height = 128;
    double elevationDegrees = 20.0;
    double azimuthDegrees = 30.0;  // off the axes, so that a mirrored or turned mapping shows
    double radiusDegrees = 4.0;
    Rgb disc{400.0f, 300.0f, 200.0f};
    Rgb background{0.2f, 0.25f, 0.3f};
    /// A glow of this radiance out to this radius round the disc; none when the radius is 0.
    double glowRadiusDegrees = 0.0;
    Rgb glow{0.0f, 0.0f, 0.0f};

    zok::scene::Vector3 Centre() const {
        return zok::scene::DirectionOfElevationAzimuth(elevationDegrees, azimuthDegrees);
    }

    /// Whether the centre of pixel (x, y) lies inside the disc.
    bool Inside(int32_t x, int32_t y) const {
        const double cosine =
            zok::scene::Dot(zok::scene::DirectionOfPixel(x, y, width, height), Centre());
        return cosine >= std::cos(radiusDegrees * std::numbers::pi / 180.0);
    }

    bool InsideGlow(int32_t x, int32_t y) const {
        const double cosine =
            zok::scene::Dot(zok::scene::DirectionOfPixel(x, y, width, height), Centre());
        return cosine >= std::cos(glowRadiusDegrees * std::numbers::pi / 180.0);
    }

    ImageRef Make() const {
        return MakeImage(width, height, 3, [this](int32_t x, int32_t y) {
            return Inside(x, y) ? disc : InsideGlow(x, y) ? glow : background;
        });
    }
};

/// A rectangle of light as a rectangle light at a distance would show it: centred on a
/// direction, its half-sides subtending the given half-angles on the plane facing it, its long
/// side turned `turnDegrees` from the horizontal towards the zenith.
struct RectangleSky {
    int32_t width = 512;
    int32_t height = 256;
    double elevationDegrees = 30.0;
    double azimuthDegrees = 30.0;
    double longHalfDegrees = 20.0;
    double shortHalfDegrees = 5.0;
    double turnDegrees = 30.0;
    Rgb light{400.0f, 350.0f, 300.0f};
    Rgb background{0.2f, 0.25f, 0.3f};

    zok::scene::Vector3 Centre() const {
        return zok::scene::DirectionOfElevationAzimuth(elevationDegrees, azimuthDegrees);
    }

    /// The unit directions of the long and the short side, both perpendicular to the centre.
    void Axes(zok::scene::Vector3& longAxis, zok::scene::Vector3& shortAxis) const {
        const zok::scene::Vector3 c = Centre();
        const zok::scene::Vector3 horizontal =
            zok::scene::Normalised(zok::scene::Cross({0.0, 0.0, 1.0}, c));
        const zok::scene::Vector3 up = zok::scene::Cross(c, horizontal);
        const double turn = turnDegrees * std::numbers::pi / 180.0;
        longAxis = {std::cos(turn) * horizontal.x + std::sin(turn) * up.x,
                    std::cos(turn) * horizontal.y + std::sin(turn) * up.y,
                    std::cos(turn) * horizontal.z + std::sin(turn) * up.z};
        shortAxis = zok::scene::Cross(c, longAxis);
    }

    bool Inside(int32_t x, int32_t y) const {
        const zok::scene::Vector3 v = zok::scene::DirectionOfPixel(x, y, width, height);
        const double facing = zok::scene::Dot(v, Centre());
        if (facing <= 0.0) {
            return false;
        }
        zok::scene::Vector3 longAxis;
        zok::scene::Vector3 shortAxis;
        Axes(longAxis, shortAxis);
        constexpr double kDegree = std::numbers::pi / 180.0;
        return std::abs(zok::scene::Dot(v, longAxis) / facing) <=
                   std::tan(longHalfDegrees * kDegree) &&
               std::abs(zok::scene::Dot(v, shortAxis) / facing) <=
                   std::tan(shortHalfDegrees * kDegree);
    }

    ImageRef Make() const {
        return MakeImage(width, height, 3, [this](int32_t x, int32_t y) {
            return Inside(x, y) ? light : background;
        });
    }
};

}  // namespace zok_test

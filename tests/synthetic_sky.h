// A synthetic sky for the scene tests: a small disc of light on a dim, uniform background.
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

    zok::scene::Vector3 Centre() const {
        return zok::scene::DirectionOfElevationAzimuth(elevationDegrees, azimuthDegrees);
    }

    /// Whether the centre of pixel (x, y) lies inside the disc.
    bool Inside(int32_t x, int32_t y) const {
        const double cosine =
            zok::scene::Dot(zok::scene::DirectionOfPixel(x, y, width, height), Centre());
        return cosine >= std::cos(radiusDegrees * std::numbers::pi / 180.0);
    }

    ImageRef Make() const {
        return MakeImage(width, height, 3,
                         [this](int32_t x, int32_t y) { return Inside(x, y) ? disc : background; });
    }
};

}  // namespace zok_test

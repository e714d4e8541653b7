// A generated equirectangular HDRI for the benchmarks: a sky gradient over darker ground, a
// sun disc of about half a degree with a glow, a few lit windows near the horizon, and
// deterministic noise. It has what the extraction spends its time on in real images: a large
// bright area round the sun, several small ones, and a noisy edge where the glow fades below
// the threshold.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/ZOKPixelImage.h"

namespace zok_bench {

/// Multiplicative noise of ±4 % from an integer hash of the position; the same every run.
inline float Noise(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return 1.0f + 0.08f * (static_cast<float>(h >> 8) / 16777216.0f - 0.5f);
}

/// A width x height RGB image (format 10) with one reference for the caller.
inline ZOKPixelImage* MakeSceneImage(int32_t width, int32_t height) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kDegree = kPi / 180.0;
    // The sun: 30 degrees above the horizon, a disc of 0.5 degrees across.
    const double sunAzimuth = 1.1;
    const double sunElevation = 30.0 * kDegree;
    const double sunX = std::cos(sunElevation) * std::cos(sunAzimuth);
    const double sunY = std::cos(sunElevation) * std::sin(sunAzimuth);
    const double sunZ = std::sin(sunElevation);
    const double discCos = std::cos(0.25 * kDegree);
    // Windows: rectangles in azimuth and elevation, in degrees, just above the horizon.
    struct Window {
        double azimuth0, azimuth1, elevation0, elevation1;
        float r, g, b;
    };
    const Window windows[] = {
        {200.0, 206.0, 1.0, 9.0, 6.0f, 5.5f, 4.5f},
        {215.0, 218.0, 2.0, 7.0, 4.0f, 4.0f, 4.2f},
        {290.0, 302.0, 0.5, 4.0, 3.0f, 3.2f, 3.6f},
        {330.0, 331.5, 3.0, 12.0, 8.0f, 7.0f, 6.0f},
    };

    ZOKPixelImage* image = ZOKPixelImage::Create(width, height, ZOKPixelImage::kFormatRGBFloat);
    if (image == nullptr) {
        return nullptr;
    }
    float* data = image->GetPixelData();
    for (int32_t y = 0; y < height; ++y) {
        const double elevation = (0.5 - (y + 0.5) / height) * kPi;
        const double cosElevation = std::cos(elevation);
        const double sinElevation = std::sin(elevation);
        // Sky from a bright horizon to a deep zenith; ground darker and warmer.
        const float t = static_cast<float>(std::fabs(elevation) / (0.5 * kPi));
        const float skyR = elevation >= 0 ? 0.85f - 0.6f * t : 0.18f - 0.08f * t;
        const float skyG = elevation >= 0 ? 0.95f - 0.55f * t : 0.15f - 0.07f * t;
        const float skyB = elevation >= 0 ? 1.10f - 0.30f * t : 0.12f - 0.06f * t;
        for (int32_t x = 0; x < width; ++x) {
            const double azimuth = (x + 0.5) / width * 2.0 * kPi;
            float r = skyR;
            float g = skyG;
            float b = skyB;
            // Glow and disc from the angle to the sun.
            const double cosAngle = cosElevation * std::cos(azimuth) * sunX +
                                    cosElevation * std::sin(azimuth) * sunY + sinElevation * sunZ;
            if (cosAngle >= discCos) {
                r = 60000.0f;
                g = 52000.0f;
                b = 42000.0f;
            } else if (cosAngle > 0.9) {
                const double angle = std::acos(std::fmin(cosAngle, 1.0));
                const float glow = static_cast<float>(6.0 * std::exp(-angle / (2.0 * kDegree)));
                r += glow;
                g += 0.9f * glow;
                b += 0.7f * glow;
            }
            const double azimuthDegrees = azimuth / kDegree;
            const double elevationDegrees = elevation / kDegree;
            for (const Window& window : windows) {
                if (azimuthDegrees >= window.azimuth0 && azimuthDegrees < window.azimuth1 &&
                    elevationDegrees >= window.elevation0 && elevationDegrees < window.elevation1) {
                    r = window.r;
                    g = window.g;
                    b = window.b;
                }
            }
            const float n = Noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            float* pixel = data + (static_cast<std::size_t>(y) * width + x) * 3;
            pixel[0] = r * n;
            pixel[1] = g * n;
            pixel[2] = b * n;
        }
    }
    return image;
}

}  // namespace zok_bench

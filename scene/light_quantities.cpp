/*
 * Measures each light by subtracting the processed image from the source at the light's own
 * pixels. ComputeLightQuantities makes two passes per light: the first sums energy and settles the
 * energy direction, the second uses that direction for the facing irradiance and the spread, which
 * cannot be taken before it is known. Both passes work in the image's frame; OrientedDirection
 * then turns the resulting directions into the scene's.
 */
#include "scene/light_quantities.h"

#include <algorithm>
#include <cstddef>

#include "scene/directions.h"

namespace zok::scene {

namespace {

ZOKMathVector ToMath(const Vector3& v) {
    return ZOKMathVector(v.x, v.y, v.z);
}

Vector3 FromMath(const ZOKMathVector& v) {
    return {v.x, v.y, v.z};
}

}  // namespace

Vector3 DirectionOf(const ZOKVisHDRILight& light) {
    return {light.direction.x, light.direction.y, light.direction.z};
}

Vector3 OrientedDirection(const Vector3& imageDirection,
                          const ZOKVisHDRILightParameters& parameters) {
    Vector3 direction = Normalised(FromMath(parameters.orientation * ToMath(imageDirection)));
    if (parameters.domeRadius > 0.0f) {
        // The viewpoint sits domeHeight above the dome's centre: the dome's point seen along
        // `direction` lies along direction − k·up.
        const Vector3 up = FromMath(parameters.orientation * ZOKMathVector(0.0, 0.0, 1.0));
        // A height of 1 with a radius of 4 gives k = 0.25: with up at +Z, the horizontal (1, 0, 0)
        // becomes (1, 0, −0.25), about 14° below the horizon. The radius test above also keeps
        // this from dividing by zero.
        const double k = static_cast<double>(parameters.domeHeight / parameters.domeRadius);
        direction =
            Normalised({direction.x - up.x * k, direction.y - up.y * k, direction.z - up.z * k});
    }
    return direction;
}

std::vector<LightQuantities> ComputeLightQuantities(
    const ZOKPixelImage& source, const ZOKVisHDRILightResult& result,
    const std::vector<std::vector<PixelPosition>>& lightPixels,
    const ZOKVisHDRILightParameters& parameters) {
    int32_t width = 0;
    int32_t height = 0;
    source.GetSize(width, height);
    int32_t processedWidth = 0;
    int32_t processedHeight = 0;
    const ZOKPixelImage* processed = result.processedImage;
    if (processed != nullptr) {
        processed->GetSize(processedWidth, processedHeight);
    }
    // One pixel offset serves both images, so their sizes must agree. When they don't, or there is
    // no processed image, no pixel is read and the summed quantities stay zero.
    const bool comparable =
        processed != nullptr && processedWidth == width && processedHeight == height;
    const std::size_t sourceChannels = static_cast<std::size_t>(source.GetChannelCount());
    // The images may differ in channel count, so each has its own stride; the first three channels
    // are read from both.
    const std::size_t processedChannels =
        comparable ? static_cast<std::size_t>(processed->GetChannelCount()) : 0;

    std::vector<LightQuantities> lights(result.lights.size());
    struct Piece {
        std::array<double, 3> removed;
        double weight;
        int32_t x;
        int32_t y;
    };
    std::vector<Piece> pieces;
    for (std::size_t index = 0; index < lights.size(); ++index) {
        LightQuantities& light = lights[index];
        Vector3 energySum;
        pieces.clear();
        if (comparable && index < lightPixels.size()) {
            for (const PixelPosition& pixel : lightPixels[index]) {
                if (pixel.x < 0 || pixel.x >= width || pixel.y < 0 || pixel.y >= height) {
                    continue;
                }
                const std::size_t offset =
                    static_cast<std::size_t>(pixel.y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(pixel.x);
                const float* from = source.GetPixelData() + offset * sourceChannels;
                const float* to = processed->GetPixelData() + offset * processedChannels;
                const std::array<double, 3> removed = {
                    static_cast<double>(from[0]) - static_cast<double>(to[0]),
                    static_cast<double>(from[1]) - static_cast<double>(to[1]),
                    static_cast<double>(from[2]) - static_cast<double>(to[2])};
                // An untouched pixel adds no energy, and skipping it keeps it out of the solid
                // angle too.
                if (removed[0] == 0.0 && removed[1] == 0.0 && removed[2] == 0.0) {
                    continue;
                }
                const double weight = PixelSolidAngle(pixel.y, width, height);
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    light.irradiance[channel] += removed[channel] * weight;
                }
                light.solidAngle += weight;
                const double luminance = Luminance(removed) * weight;
                const Vector3 v = DirectionOfPixel(pixel.x, pixel.y, width, height);
                energySum = {energySum.x + luminance * v.x, energySum.y + luminance * v.y,
                             energySum.z + luminance * v.z};
                pieces.push_back({removed, weight, pixel.x, pixel.y});
            }
        }
        light.coneHalfAngle = ConeHalfAngleDegrees(light.solidAngle);
        // A zero sum has no direction to normalise. Such a light takes the component's direction
        // and leaves facing irradiance, diameter and spread at their defaults.
        if (Length(energySum) > 0.0) {
            light.imageEnergyDirection = Normalised(energySum);
            light.energyDirection = OrientedDirection(light.imageEnergyDirection, parameters);
        } else {
            light.energyDirection = DirectionOf(result.lights[index]);
            light.imageEnergyDirection = light.energyDirection;
            continue;
        }
        const Vector3& e = light.imageEnergyDirection;
        // A light of few pixels is read at a finer grid, so that its size is not the pixels'.
        const int32_t grid = pieces.size() < 4096 ? 4 : pieces.size() < 65536 ? 2 : 1;
        std::vector<EnergySample> samples;
        // The grid coarsens as the pixels grow in number, which limits the samples: 4095 pixels at
        // 4×4 make 65520, 65535 at 2×2 make 262140, and from 65536 on each pixel is one sample.
        samples.reserve(pieces.size() * static_cast<std::size_t>(grid * grid));
        for (const Piece& piece : pieces) {
            const double facing =
                std::max(0.0, Dot(DirectionOfPixel(piece.x, piece.y, width, height), e));
            for (std::size_t channel = 0; channel < 3; ++channel) {
                light.normalIrradiance[channel] += piece.removed[channel] * facing * piece.weight;
            }
            // The pixel's energy is split evenly, so its samples add up to it again: an energy of
            // 8 on a 4×4 grid gives 16 shares of 0.5.
            const double share = Luminance(piece.removed) * piece.weight / (grid * grid);
            for (int32_t j = 0; j < grid; ++j) {
                for (int32_t i = 0; i < grid; ++i) {
                    // Points sit at the centres of the sub-cells: a grid of 4 puts them at 0.125,
                    // 0.375, 0.625 and 0.875 of a pixel, a grid of 1 at 0.5.
                    const ImagePoint point = {(piece.x + (i + 0.5) / grid) / width,
                                              (piece.y + (j + 0.5) / grid) / height};
                    samples.push_back({DirectionOfImagePoint(point), share});
                }
            }
        }
        LightSpread spread = SpreadAbout(e, std::move(samples));
        light.angularDiameter = spread.angularDiameter;
        // The axes turn as a point a little way along them from the energy direction does.
        const auto turned = [&](const Vector3& axis) {
            // The dome correction is not a rotation and depends on where the direction points, so
            // the axis cannot be turned on its own: a small step along it is mapped and the
            // displacement measured.
            constexpr double kStep = 1e-4;
            const Vector3 moved = OrientedDirection(
                {e.x + kStep * axis.x, e.y + kStep * axis.y, e.z + kStep * axis.z}, parameters);
            const Vector3& to = light.energyDirection;
            const Vector3 offset = {moved.x - to.x, moved.y - to.y, moved.z - to.z};
            // Removing the part along the energy direction leaves a tangent vector, as an axis
            // must be.
            const double along = Dot(offset, to);
            return Normalised(
                {offset.x - along * to.x, offset.y - along * to.y, offset.z - along * to.z});
        };
        spread.majorAxis = turned(spread.majorAxis);
        // The dome correction can skew right angles, so the minor axis is rebuilt from the major
        // one, not turned itself.
        spread.minorAxis = Cross(light.energyDirection, spread.majorAxis);
        light.spread = spread;
    }
    return lights;
}

}  // namespace zok::scene

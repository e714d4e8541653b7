#include "scene/scene_export.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace zok::scene {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
/// Degrees: a rectangle thinner than this would be a line with an unbounded radiance.
constexpr double kSmallestHalfExtent = 0.05;

/// `rgb` over its largest channel, and that channel; white and 0 when it is not above 0.
void ColourAndLargest(const std::array<double, 3>& rgb, std::array<double, 3>& colour,
                      double& largest) {
    largest = 0.0;
    colour = {1.0, 1.0, 1.0};
    const double most = std::max({rgb[0], rgb[1], rgb[2]});
    if (most > 0.0) {
        largest = most;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            colour[channel] = std::clamp(rgb[channel] / most, 0.0, 1.0);
        }
    }
}

}  // namespace

RectanglePlacement PlaceRectangle(const ExportLight& light) {
    RectanglePlacement placement;
    const double distance = kRectangleDistance;
    placement.z = Normalised(light.direction);
    placement.x = light.majorAxis;
    placement.y = Cross(placement.z, placement.x);
    placement.position = {distance * placement.z.x, distance * placement.z.y,
                          distance * placement.z.z};
    const double a = std::tan(light.majorHalfExtent * kRadiansPerDegree);
    const double b = std::tan(light.minorHalfExtent * kRadiansPerDegree);
    placement.width = 2.0 * distance * a;
    placement.height = 2.0 * distance * b;
    const double solidAngle = 4.0 * std::atan(a * b / std::sqrt(1.0 + a * a + b * b));
    placement.radiance = solidAngle > 0.0 ? light.sphereIrradiance / solidAngle : 0.0;
    return placement;
}

SceneExport BuildSceneExport(const ZOKVisHDRILightResult& result,
                             const std::vector<LightQuantities>& quantities,
                             const ZOKVisHDRILightParameters& parameters, Aim aim, double luxScale,
                             Shapes shapes) {
    SceneExport scene;
    scene.luxScale = luxScale;
    if (result.processedImage != nullptr) {
        result.processedImage->GetSize(scene.imageWidth, scene.imageHeight);
    }
    // The orientation's linear part, read through its action on the axes.
    const ZOKMathVector columns[3] = {parameters.orientation * ZOKMathVector(1.0, 0.0, 0.0),
                                      parameters.orientation * ZOKMathVector(0.0, 1.0, 0.0),
                                      parameters.orientation * ZOKMathVector(0.0, 0.0, 1.0)};
    for (int column = 0; column < 3; ++column) {
        scene.orientation[0 + column] = columns[column].x;
        scene.orientation[3 + column] = columns[column].y;
        scene.orientation[6 + column] = columns[column].z;
    }
    for (std::size_t index = 0; index < result.lights.size() && index < quantities.size();
         ++index) {
        const LightQuantities& q = quantities[index];
        ExportLight light;
        if (aim == Aim::Energy) {
            light.direction = q.energyDirection;
            light.imageDirection = q.imageEnergyDirection;
        } else {
            light.direction = Normalised(DirectionOf(result.lights[index]));
            // Only without an orientation and a dome correction is the component's direction
            // also its place in the image; otherwise its energy's place serves the sIBL sun.
            light.imageDirection = IsIdentity(scene.orientation) && parameters.domeRadius <= 0.0f
                                       ? light.direction
                                       : q.imageEnergyDirection;
        }
        ColourAndLargest(q.normalIrradiance, light.colour, light.irradiance);
        ColourAndLargest(q.irradiance, light.sphereColour, light.sphereIrradiance);
        light.angularDiameter = q.angularDiameter;
        const double longTangent = std::tan(q.spread.majorHalfExtent * kRadiansPerDegree);
        const double shortTangent = std::tan(q.spread.minorHalfExtent * kRadiansPerDegree);
        // A sun's faint glow spreads the second moments far beyond its core: a rectangle only
        // where its size agrees with the half-energy diameter.
        const double rectangleDiameter =
            2.0 * std::sqrt(q.spread.majorHalfExtent * q.spread.minorHalfExtent);
        light.rectangle =
            shapes == Shapes::Auto && shortTangent >= 0.0 && longTangent > 0.0 &&
            rectangleDiameter <= kCoreRatio * q.angularDiameter &&
            (longTangent >= kLongAspect * shortTangent || q.angularDiameter >= kWideDegrees);
        if (light.rectangle) {
            // Perpendicular to the direction the light is aimed along.
            const Vector3& d = light.direction;
            const Vector3& m = q.spread.majorAxis;
            const double along = Dot(m, d);
            light.majorAxis = Normalised({m.x - along * d.x, m.y - along * d.y, m.z - along * d.z});
            light.majorHalfExtent = q.spread.majorHalfExtent;
            light.minorHalfExtent = std::max(q.spread.minorHalfExtent, kSmallestHalfExtent);
        }
        scene.lights.push_back(light);
    }
    return scene;
}

std::string RelativeImagePath(const std::string& exportFile, const std::string& image) {
    namespace fs = std::filesystem;
    // Paths are compared as text, without resolving symbolic links. From out/a.usda, the image
    // img/e.hdr becomes ../img/e.hdr.
    const fs::path folder = fs::absolute(fs::path(exportFile)).lexically_normal().parent_path();
    const fs::path target = fs::absolute(fs::path(image)).lexically_normal();
    fs::path relative = target.lexically_relative(folder);
    if (relative.empty()) {
        relative = target;  // another drive: only the absolute path reaches it
    }
    return relative.generic_string();
}

std::string SourceFileName(const std::string& sourceName) {
    const std::size_t slash = sourceName.find_last_of("/\\");
    return slash == std::string::npos ? sourceName : sourceName.substr(slash + 1);
}

// The comparison is exact, though -0.0 equals 0. An orientation off by rounding alone counts as a
// rotation, and the USD writer then emits a full matrix.
bool IsIdentity(const std::array<double, 9>& orientation) {
    return orientation == std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

}  // namespace zok::scene

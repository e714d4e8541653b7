/*
 * Gathers an extraction's result and its measured quantities into the format-neutral record the
 * writers read. BuildSceneExport fills in sizes, orientation, scale and lights but leaves both
 * name fields empty; RelativeImagePath produces text suited to the image one. Lights keep the
 * result's order, which matters because the sIBL writer makes the first one the sun.
 */
#include "scene/scene_export.h"

#include <algorithm>
#include <filesystem>

namespace zok::scene {

SceneExport BuildSceneExport(const ZOKVisHDRILightResult& result,
                             const std::vector<LightQuantities>& quantities,
                             const ZOKVisHDRILightParameters& parameters, Aim aim,
                             double luxScale) {
    SceneExport scene;
    scene.luxScale = luxScale;
    if (result.processedImage != nullptr) {
        result.processedImage->GetSize(scene.imageWidth, scene.imageHeight);
    }
    // The orientation's linear part, read through its action on the axes.
    const ZOKMathVector columns[3] = {parameters.orientation * ZOKMathVector(1.0, 0.0, 0.0),
                                      parameters.orientation * ZOKMathVector(0.0, 1.0, 0.0),
                                      parameters.orientation * ZOKMathVector(0.0, 0.0, 1.0)};
    // Each image of an axis is a column, stored here into rows. A quarter turn taking X to Y gives
    // {0, -1, 0, 1, 0, 0, 0, 0, 1}.
    for (int column = 0; column < 3; ++column) {
        scene.orientation[0 + column] = columns[column].x;
        scene.orientation[3 + column] = columns[column].y;
        scene.orientation[6 + column] = columns[column].z;
    }
    // Lights and quantities pair by index, so the shorter list sets how many are exported.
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
        // Irradiance (2, 4, 1) becomes strength 4 and colour (0.5, 1, 0.25), whose product
        // restores it. A negative channel clamps to 0; with no positive channel the light stays
        // white at strength 0.
        const double largest = std::max({q.irradiance[0], q.irradiance[1], q.irradiance[2]});
        if (largest > 0.0) {
            light.irradiance = largest;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                light.colour[channel] = std::clamp(q.irradiance[channel] / largest, 0.0, 1.0);
            }
        }
        light.coneHalfAngle = q.coneHalfAngle;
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

// The comparison is exact, though -0.0 equals 0. An orientation off by rounding alone counts as a
// rotation, and the USD writer then emits a full matrix.
bool IsIdentity(const std::array<double, 9>& orientation) {
    return orientation == std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

}  // namespace zok::scene

// glTF 2.0 with KHR_lights_punctual. glTF is +Y up; a directional light shines along its node's
// local -Z. Colours must lie in [0, 1], so the colour is E⊥ over its largest channel and the
// intensity (lux) that channel times the lux scale. The extension has no size or shape: the
// light's extras carry its angular diameter (radians) and, for a light a rectangle stands
// for, the rectangle's long side (a unit vector in glTF's frame) and half-extents (radians).
#include <array>
#include <numbers>

#include <nlohmann/json.hpp>

#include "scene/directions.h"
#include "scene/scene_export.h"

namespace zok::scene {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

nlohmann::ordered_json Array(const Vector3& v) {
    return nlohmann::ordered_json::array({v.x, v.y, v.z});
}

/// Where the image direction `image` faces in the scene, in glTF's frame: turned by the
/// orientation's linear part (rows first) as the lights' directions are.
Vector3 SceneFacing(const std::array<double, 9>& m, const Vector3& image) {
    return ToGltf(Normalised({m[0] * image.x + m[1] * image.y + m[2] * image.z,
                              m[3] * image.x + m[4] * image.y + m[5] * image.z,
                              m[6] * image.x + m[7] * image.y + m[8] * image.z}));
}

}  // namespace

std::string WriteGltf(const SceneExport& scene) {
    using Json = nlohmann::ordered_json;
    Json lights = Json::array();
    Json nodes = Json::array();
    Json sceneNodes = Json::array();
    for (std::size_t index = 0; index < scene.lights.size(); ++index) {
        const ExportLight& light = scene.lights[index];
        const std::string name = "light " + std::to_string(index + 1);
        Json extras = {{"angularDiameter", light.angularDiameter * kRadiansPerDegree}};
        if (light.rectangle) {
            extras["rectangle"] = {{"longAxis", Array(ToGltf(light.majorAxis))},
                                   {"longHalfAngle", light.majorHalfExtent * kRadiansPerDegree},
                                   {"shortHalfAngle", light.minorHalfExtent * kRadiansPerDegree}};
        }
        lights.push_back({{"name", name},
                          {"type", "directional"},
                          {"color", {light.colour[0], light.colour[1], light.colour[2]}},
                          {"intensity", light.irradiance * scene.luxScale},
                          {"extras", extras}});
        const Quaternion q = GltfLightRotation(light.direction);
        nodes.push_back({{"name", name},
                         {"rotation", {q.x, q.y, q.z, q.w}},
                         {"extensions", {{"KHR_lights_punctual", {{"light", index}}}}}});
        sceneNodes.push_back(index);
    }

    // No ratified extension carries an environment map: the scene's extras name the image and
    // where it faces in the scene, in glTF's frame, turned as the lights are.
    const auto& m = scene.orientation;
    Json environment = {
        {"image", scene.environmentImage},
        {"projection", "equirectangular"},
        {"imageCentreFaces", Array(SceneFacing(m, DirectionOfImagePoint({0.5, 0.5})))},
        {"quarterWidthFaces", Array(SceneFacing(m, DirectionOfImagePoint({0.25, 0.5})))},
        {"topFaces", Array(SceneFacing(m, {0.0, 0.0, 1.0}))}};
    if (!IsIdentity(m)) {
        // The orientation in glTF's frame, G·M·G⁻¹, for a client that turns the image itself;
        // the faces above already include it.
        const std::array<double, 9> g = InFrame(m, ToGltf);
        environment["orientation"] = {{g[0], g[1], g[2]}, {g[3], g[4], g[5]}, {g[6], g[7], g[8]}};
    }
    Json sceneEntry = {{"name", SourceFileName(scene.sourceName)}};
    if (!sceneNodes.empty()) {
        sceneEntry["nodes"] = sceneNodes;
    }
    sceneEntry["extras"] = {{"environment", environment}};

    Json document = {{"asset", {{"version", "2.0"}, {"generator", "hdri-lights"}}}};
    if (!lights.empty()) {
        document["extensionsUsed"] = {"KHR_lights_punctual"};
        document["extensions"] = {{"KHR_lights_punctual", {{"lights", lights}}}};
    }
    document["scene"] = 0;
    document["scenes"] = Json::array({sceneEntry});
    if (!nodes.empty()) {
        document["nodes"] = nodes;
    }
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace zok::scene

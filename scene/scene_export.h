// What every export writes: the processed image as the environment and one distant light per
// light, aimed, coloured and scaled by the rules below. Each format's writer turns this into
// its own text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"
#include "scene/vector3.h"

namespace zok::scene {

/// Which direction an exported light points to.
enum class Aim {
    Energy,     // the energy direction: the centre of the removed energy
    Component,  // the component's `direction`
};

struct ExportLight {
    /// Unit vector from the scene towards the light, in our frame.
    Vector3 direction;
    /// The same in the image's own frame (before the orientation): where it sits in the image.
    Vector3 imageDirection;
    /// Colour in [0, 1]: the irradiance over its largest channel (white when it is 0).
    std::array<double, 3> colour{1.0, 1.0, 1.0};
    /// The largest channel of the irradiance, in the image's units (W/m² or lux).
    double irradiance = 0.0;
    /// Half-angle in degrees of the light's cone.
    double coneHalfAngle = 0.0;
};

struct SceneExport {
    /// Name of the source image, for the files' comments and titles.
    std::string sourceName;
    /// The processed image, relative to the exported file, with '/' separators.
    std::string environmentImage;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    /// The orientation's linear part, rows first: the environment turns with the lights.
    std::array<double, 9> orientation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    /// Multiplies the image's units into the renderer's lux (glTF, USD, sIBL).
    double luxScale = 1.0;
    std::vector<ExportLight> lights;
};

/// The export of `result`'s lights with their `quantities`, aimed as `aim` says.
SceneExport BuildSceneExport(const ZOKVisHDRILightResult& result,
                             const std::vector<LightQuantities>& quantities,
                             const ZOKVisHDRILightParameters& parameters, Aim aim, double luxScale);

/// `image` relative to the folder of `exportFile`, with '/' separators (both as given, made
/// absolute from the working directory).
std::string RelativeImagePath(const std::string& exportFile, const std::string& image);

/// Why an sIBL set cannot name the image `path` ("" when it can): its values are between
/// double quotes with no escape, each on one line, so a '"' or a control character in the
/// path would name another file.
std::string IblImagePathProblem(const std::string& path);

/// Why a USD stage cannot name the image `path` ("" when it can): an asset path is between
/// '@' and a line ends it.
std::string UsdaImagePathProblem(const std::string& path);

/// Whether the orientation is the identity.
bool IsIdentity(const std::array<double, 9>& orientation);

// The writers; each returns the whole file.

/// glTF 2.0 (JSON) with KHR_lights_punctual: one node per light.
std::string WriteGltf(const SceneExport& scene);
/// USD ASCII: a Z-up stage with a DomeLight and one DistantLight per light. Throws
/// std::invalid_argument for an image path UsdaImagePathProblem refuses.
std::string WriteUsda(const SceneExport& scene);
/// An sIBL set (.ibl): the processed image as background, environment and reflection, the
/// first light as the sun and the others as lights. Throws std::invalid_argument for an image
/// path IblImagePathProblem refuses.
std::string WriteIbl(const SceneExport& scene);
/// A Blender Python script that sets the world to the processed image and adds one sun per
/// light.
std::string WriteBlenderScript(const SceneExport& scene);

}  // namespace zok::scene

// What every export writes: the processed image as the environment and one light per light,
// aimed, coloured and scaled by the rules below. Each format's writer turns this into its own
// text.
//
// A distant light delivers E⊥, the light's irradiance on a surface facing it, and is as wide as
// the light's angular diameter. A light whose spread is long (its principal half-extents' tangents
// at least kLongAspect apart) or wide (an angular diameter of kWideDegrees or more) becomes, where
// the format has one and unless its spread comes from a faint glow (the rectangle's diameter
// 2·√(half-extents' product) more than kCoreRatio times the angular diameter), a rectangle of
// the same second moments at kRectangleDistance along its
// energy direction, facing the origin: half-sides D·tan(half-extent), and the uniform radiance
// L = E / Ω that spreads E = Σ ΔL·dω over the rectangle's solid angle
// Ω = 4·atan(ab / √(1 + a² + b²)) (a, b the tangents of the half-extents), so the renderer does
// the cosines.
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

/// Which lights may take a shape.
enum class Shapes {
    Auto,     // long or wide lights become rectangles where the format has them
    Distant,  // every light is a distant light
};

inline constexpr double kLongAspect = 1.5;
inline constexpr double kWideDegrees = 20.0;
inline constexpr double kCoreRatio = 2.0;
/// Metres: far enough that a rectangle lights a scene of a few metres as from one direction.
inline constexpr double kRectangleDistance = 1000.0;

struct ExportLight {
    /// Unit vector from the scene towards the light, in our frame.
    Vector3 direction;
    /// The same in the image's own frame (before the orientation): where it sits in the image.
    Vector3 imageDirection;
    /// Colour in [0, 1]: E⊥ over its largest channel (white when it is 0).
    std::array<double, 3> colour{1.0, 1.0, 1.0};
    /// The largest channel of E⊥, in the image's units (W/m² or lux): a distant light's strength.
    double irradiance = 0.0;
    /// Degrees: the light's angular diameter.
    double angularDiameter = 0.0;

    /// Whether a rectangle stands for the light, and its shape: the unit direction of its long
    /// side (perpendicular to `direction`) and its half-extents in degrees.
    bool rectangle = false;
    Vector3 majorAxis;
    double majorHalfExtent = 0.0;
    double minorHalfExtent = 0.0;
    /// Colour and largest channel of E = Σ ΔL·dω, what the rectangle spreads over its area.
    std::array<double, 3> sphereColour{1.0, 1.0, 1.0};
    double sphereIrradiance = 0.0;
};

/// A rectangle light as the exports place it (see the rules above), in our frame.
struct RectanglePlacement {
    Vector3 position;
    /// The rectangle's axes: x along its long side, y along its short side, z from the origin
    /// towards it (it emits along -z).
    Vector3 x;
    Vector3 y;
    Vector3 z;
    double width = 0.0;     ///< metres, along x
    double height = 0.0;    ///< metres, along y
    double radiance = 0.0;  ///< the largest channel, in the image's units per steradian
};

RectanglePlacement PlaceRectangle(const ExportLight& light);

struct SceneExport {
    /// Name of the source image as the front was given it; the files' comments and titles
    /// carry only its file name (SourceFileName), never the folders it was in.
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

/// The export of `result`'s lights with their `quantities`, aimed as `aim` says, shaped as
/// `shapes` says.
SceneExport BuildSceneExport(const ZOKVisHDRILightResult& result,
                             const std::vector<LightQuantities>& quantities,
                             const ZOKVisHDRILightParameters& parameters, Aim aim, double luxScale,
                             Shapes shapes = Shapes::Auto);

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

/// The last part of `sourceName` (after its last '/' or '\\'): an export is shared with
/// others, and the folders of the machine it was made on are nobody else's business.
std::string SourceFileName(const std::string& sourceName);

/// Whether the orientation is the identity.
bool IsIdentity(const std::array<double, 9>& orientation);

// The writers; each returns the whole file.

/// glTF 2.0 (JSON) with KHR_lights_punctual: one directional light node per light, its angular
/// diameter (radians) and any rectangle in the light's extras.
std::string WriteGltf(const SceneExport& scene);
/// USD ASCII: a Z-up stage with a DomeLight and one DistantLight or RectLight per light.
/// Throws std::invalid_argument for an image path UsdaImagePathProblem refuses.
std::string WriteUsda(const SceneExport& scene);
/// An sIBL set (.ibl): the processed image as background, environment and reflection, the
/// first light as the sun and the others as lights. Throws std::invalid_argument for an image
/// path IblImagePathProblem refuses.
std::string WriteIbl(const SceneExport& scene);
/// A Blender Python script that sets the world to the processed image and adds one sun or
/// rectangular area light per light.
std::string WriteBlenderScript(const SceneExport& scene);

}  // namespace zok::scene

// USD ASCII with upAxis "Z", so that the stage's frame is ours. A DistantLight shines along its
// local -Z: its orient takes +Z to the light's direction. With inputs:normalize on, a distant
// light's intensity is the irradiance on a surface facing it whatever its angle, so the
// intensity is E⊥'s largest channel times the lux scale, the colour E⊥ over that channel and
// inputs:angle the angular diameter in degrees. A RectLight also shines along its local -Z;
// with inputs:normalize off its intensity is its radiance, times the lux scale. The DomeLight
// carries the processed image at the same scale.
#include <stdexcept>

#include <fmt/format.h>

#include "scene/directions.h"
#include "scene/number_text.h"
#include "scene/scene_export.h"

namespace zok::scene {

namespace {

/// An asset path or a string without the characters that would end it early.
std::string Sanitised(const std::string& text, const std::string& forbidden) {
    std::string out;
    for (const char c : text) {
        const bool control = static_cast<unsigned char>(c) < 0x20;
        out += control || forbidden.find(c) != std::string::npos ? '_' : c;
    }
    return out;
}

std::string Tuple(double a, double b, double c) {
    return fmt::format("({}, {}, {})", NumberText(a), NumberText(b), NumberText(c));
}

}  // namespace

std::string UsdaImagePathProblem(const std::string& path) {
    for (const char c : path) {
        if (c == '@') {
            return "a USD stage cannot name a file with '@' in its name (it ends an asset path)";
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            return "a USD stage cannot name a file with a control character in its name";
        }
    }
    return "";
}

std::string WriteUsda(const SceneExport& scene) {
    if (const std::string problem = UsdaImagePathProblem(scene.environmentImage);
        !problem.empty()) {
        throw std::invalid_argument(scene.environmentImage + ": " + problem);
    }
    std::string out = "#usda 1.0\n(\n";
    out += "    defaultPrim = \"Lights\"\n";
    out += "    doc = \"Lights of " + Sanitised(SourceFileName(scene.sourceName), "\"\\") +
           " by hdri-lights\"\n";
    out += "    metersPerUnit = 1\n";
    out += "    upAxis = \"Z\"\n)\n\n";
    out += "def Xform \"Lights\"\n{\n";

    // The latlong dome's pole is its local +Y and its texture's centre faces its local +Z.
    out += "    def DomeLight \"Environment\"\n    {\n";
    out += "        float inputs:intensity = " + NumberText(scene.luxScale) + "\n";
    out += "        asset inputs:texture:file = @" + scene.environmentImage + "@\n";
    out += "        token inputs:texture:format = \"latlong\"\n";
    if (IsIdentity(scene.orientation)) {
        // A quarter turn about X puts the pole on +Z and the texture's centre on -Y.
        out += "        float xformOp:rotateX = " + NumberText(kUsdDomeRotateXDegrees) + "\n";
        out += "        uniform token[] xformOpOrder = [\"xformOp:rotateX\"]\n";
    } else {
        // The orientation after the quarter turn about X; USD's matrices act on row vectors,
        // so the rows written are the columns of M·Rx(90°).
        const auto& m = scene.orientation;
        const double columns[3][3] = {
            {m[0], m[3], m[6]}, {m[2], m[5], m[8]}, {-m[1], -m[4], -m[7]}};
        out += "        matrix4d xformOp:transform = (";
        for (const auto& c : columns) {
            out += fmt::format("({}, {}, {}, 0), ", NumberText(c[0]), NumberText(c[1]),
                               NumberText(c[2]));
        }
        out += "(0, 0, 0, 1))\n";
        out += "        uniform token[] xformOpOrder = [\"xformOp:transform\"]\n";
    }
    out += "    }\n";

    for (std::size_t index = 0; index < scene.lights.size(); ++index) {
        const ExportLight& light = scene.lights[index];
        if (light.rectangle) {
            const RectanglePlacement rectangle = PlaceRectangle(light);
            const Quaternion q = RotationOfFrame(rectangle.x, rectangle.y, rectangle.z);
            out += fmt::format("\n    def RectLight \"Light{}\"\n    {{\n", index + 1);
            out += "        color3f inputs:color = " +
                   Tuple(light.sphereColour[0], light.sphereColour[1], light.sphereColour[2]) +
                   "\n";
            out += "        float inputs:height = " + NumberText(rectangle.height) + "\n";
            out += "        float inputs:intensity = " +
                   NumberText(rectangle.radiance * scene.luxScale) + "\n";
            out += "        bool inputs:normalize = 0\n";
            out += "        float inputs:width = " + NumberText(rectangle.width) + "\n";
            out += "        double3 xformOp:translate = " +
                   Tuple(rectangle.position.x, rectangle.position.y, rectangle.position.z) + "\n";
            out += "        quatf xformOp:orient = (" + NumberText(q.w) + ", " + NumberText(q.x) +
                   ", " + NumberText(q.y) + ", " + NumberText(q.z) + ")\n";
            out +=
                "        uniform token[] xformOpOrder = [\"xformOp:translate\", "
                "\"xformOp:orient\"]\n";
            out += "    }\n";
            continue;
        }
        const Quaternion q = UsdLightOrient(light.direction);
        out += fmt::format("\n    def DistantLight \"Light{}\"\n    {{\n", index + 1);
        out += "        float inputs:angle = " + NumberText(light.angularDiameter) + "\n";
        out += "        color3f inputs:color = " +
               Tuple(light.colour[0], light.colour[1], light.colour[2]) + "\n";
        out += "        float inputs:intensity = " + NumberText(light.irradiance * scene.luxScale) +
               "\n";
        out += "        bool inputs:normalize = 1\n";
        out += "        quatf xformOp:orient = (" + NumberText(q.w) + ", " + NumberText(q.x) +
               ", " + NumberText(q.y) + ", " + NumberText(q.z) + ")\n";
        out += "        uniform token[] xformOpOrder = [\"xformOp:orient\"]\n";
        out += "    }\n";
    }
    out += "}\n";
    return out;
}

}  // namespace zok::scene

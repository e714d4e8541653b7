// An sIBL set. The processed image serves as background, environment and reflection; the first
// light is the sun and any others follow as lights, each placed by its image point (fractions
// of the width and height, v from the top), coloured 0-255 by its colour and multiplied by its
// E⊥ (its irradiance on a surface facing it) times the lux scale.
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "scene/directions.h"
#include "scene/number_text.h"
#include "scene/scene_export.h"

namespace zok::scene {

namespace {

/// A descriptive value between the format's quotes, without the characters that would end it.
std::string QuotedDescription(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        out += c == '"' || static_cast<unsigned char>(c) < 0x20 ? '_' : c;
    }
    return out + "\"";
}

std::string Colour255(const ExportLight& light) {
    const auto channel = [](double value) { return static_cast<int>(std::lround(value * 255.0)); };
    return fmt::format("{},{},{}", channel(light.colour[0]), channel(light.colour[1]),
                       channel(light.colour[2]));
}

std::string ImageSection(const char* section, const char* prefix, const SceneExport& scene,
                         bool withMulti) {
    std::string out = fmt::format("[{}]\n", section);
    out += fmt::format("{}file = {}\n", prefix, QuotedDescription(scene.environmentImage));
    out += fmt::format("{}map = 1\n", prefix);  // 1: latitude-longitude
    out += fmt::format("{}u = 0\n{}v = 0\n", prefix, prefix);
    out += fmt::format("{}height = {}\n", prefix, scene.imageHeight);
    if (withMulti) {
        out +=
            fmt::format("{}multi = {}\n{}gamma = 1\n", prefix, NumberText(scene.luxScale), prefix);
    }
    return out + "\n";
}

}  // namespace

std::string IblImagePathProblem(const std::string& path) {
    for (const char c : path) {
        if (c == '"') {
            return "the sIBL format cannot name a file with '\"' in its name (its values are "
                   "quoted with no escape)";
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            return "the sIBL format cannot name a file with a control character in its name";
        }
    }
    return "";
}

std::string WriteIbl(const SceneExport& scene) {
    if (const std::string problem = IblImagePathProblem(scene.environmentImage); !problem.empty()) {
        throw std::invalid_argument(scene.environmentImage + ": " + problem);
    }
    const std::string name =
        std::filesystem::path(SourceFileName(scene.sourceName)).stem().string();
    std::string out = "[Header]\n";
    out += "Name = " + QuotedDescription(name) + "\n";
    out += "Author = \"\"\n";
    out += "Comment = " +
           QuotedDescription("Lights of " + SourceFileName(scene.sourceName) + " by hdri-lights") +
           "\n\n";
    out += ImageSection("Background", "BG", scene, false);
    out += ImageSection("Enviroment", "EV", scene, true);  // the format's own spelling
    out += ImageSection("Reflection", "REF", scene, true);
    for (std::size_t index = 0; index < scene.lights.size(); ++index) {
        const ExportLight& light = scene.lights[index];
        const ImagePoint point = SiblSunPoint(light.imageDirection);
        const std::string multi = NumberText(light.irradiance * scene.luxScale);
        if (index == 0) {
            out += "[Sun]\n";
            out += "SUNcolor = " + Colour255(light) + "\n";
            out += "SUNmulti = " + multi + "\n";
            out += "SUNu = " + NumberText(point.u) + "\n";
            out += "SUNv = " + NumberText(point.v) + "\n\n";
        } else {
            out += fmt::format("[Light{}]\n", index);
            out += fmt::format("LIGHTname = \"light {}\"\n", index + 1);
            out += "LIGHTcolor = " + Colour255(light) + "\n";
            out += "LIGHTmulti = " + multi + "\n";
            out += "LIGHTu = " + NumberText(point.u) + "\n";
            out += "LIGHTv = " + NumberText(point.v) + "\n\n";
        }
    }
    return out;
}

}  // namespace zok::scene

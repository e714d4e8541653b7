/*
 * Keeps one constant table of the export formats and hands out either a view of the whole or a
 * pointer to the row whose name matches exactly.
 */
#include "scene/export_formats.h"

#include <algorithm>

namespace zok::scene {

namespace {

constexpr ExportFormat kFormats[] = {
    {"gltf", "gltf", "the lights as glTF 2.0 (KHR_lights_punctual)", WriteGltf, nullptr},
    {"usda", "usda", "a USD stage (DomeLight and DistantLights)", WriteUsda, UsdaImagePathProblem},
    {"ibl", "ibl", "an sIBL set", WriteIbl, IblImagePathProblem},
    {"blender", "py", "a Blender Python script that sets up the world and suns", WriteBlenderScript,
     nullptr},
};

}  // namespace

std::span<const ExportFormat> ExportFormats() {
    return kFormats;
}

const ExportFormat* FindExportFormat(std::string_view name) {
    const auto found =
        std::find_if(std::begin(kFormats), std::end(kFormats),
                     [&](const ExportFormat& format) { return format.name == name; });
    // The pointer leads into the static table, so it stays valid and the caller never frees it.
    return found == std::end(kFormats) ? nullptr : found;
}

}  // namespace zok::scene

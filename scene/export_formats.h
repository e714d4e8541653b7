// The scene export formats, one row each: every front that offers exports (the tool's
// options, the viewer's downloads) lists them from here.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "scene/scene_export.h"

namespace zok::scene {

struct ExportFormat {
    std::string_view name;       ///< "gltf": the option, the request's value
    std::string_view extension;  ///< the file's extension, without the dot ("py")
    std::string_view what;       ///< for help: "the lights as glTF 2.0 (KHR_lights_punctual)"
    std::string (*write)(const SceneExport&);
    /// Why the format cannot name an image path ("" when it can); null when it names any.
    std::string (*imagePathProblem)(const std::string&);
};

/// glTF, USD, sIBL and the Blender script, in the order help lists them.
std::span<const ExportFormat> ExportFormats();

/// The format named `name`, or null.
const ExportFormat* FindExportFormat(std::string_view name);

}  // namespace zok::scene

// The exports of `extract` and `batch`: glTF, USD, sIBL and a Blender script, each referring to
// the processed image.
#pragma once

#include <string>
#include <vector>

#include "files/output_options.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"
#include "scene/scene_export.h"

namespace hdri_lights {

/// The export options of `verb`: `extract` names each file (`--gltf FILE`); `batch` takes them
/// as flags and writes `<out>/<name>.gltf` and so on beside each input's JSON. Then --aim,
/// --shapes and --lux-scale.
std::vector<OutputOption> ExportOptionRows(OutputVerb verb);

/// The exports asked for, read and checked.
struct ExportPlan {
    struct File {
        std::string path;    ///< for `batch`, the extension to put after each input's name
        std::string option;  ///< "--ibl"
        std::string (*write)(const zok::scene::SceneExport&);
        /// Why the format cannot name an image path ("" when it can); null when it names any.
        std::string (*imagePathProblem)(const std::string&);
    };
    std::vector<File> files;
    zok::scene::Aim aim = zok::scene::Aim::Energy;
    double luxScale = 1.0;
    zok::scene::Shapes shapes = zok::scene::Shapes::Auto;

    /// The plan for one input of `batch`: each file `base` + its extension.
    ExportPlan ForBase(const std::string& base) const;
};

/// Reads the export options `given`. Throws UsageError when an export is asked for without
/// the processed image (`extract` without `--output`: `hasOutput` false) or with
/// `--no-solid-angle` (the lights' energies are then not irradiance), and for a value that
/// does not read.
ExportPlan ReadExportOptions(const OptionTexts& given, bool solidAngleWeighting, OutputVerb verb,
                             bool hasOutput);

/// "--ibl: 'a\"b.exr': the sIBL format cannot name ..." when an export of `plan` cannot name
/// `processedPath`, else "".
std::string UnwritableExport(const ExportPlan& plan, const std::string& processedPath);

/// Writes every planned export of the lights of `sourceName`, each naming `processedPath`
/// relative to itself. Throws RunError, before any is written, for UnwritableExport, and when a
/// file cannot be written.
void WriteExports(const ExportPlan& plan, const std::string& sourceName,
                  const std::string& processedPath, const ZOKVisHDRILightResult& result,
                  const std::vector<zok::scene::LightQuantities>& quantities,
                  const ZOKVisHDRILightParameters& parameters);

}  // namespace hdri_lights

/*
 * Turns a command's export options into a plan and writes the scene files the plan lists. One
 * table of formats drives both the registering and the reading of the options, so an option stays
 * tied to its writer and its image path check. AddExportOptions binds the options before the
 * command line is parsed, and ReadExportOptions checks them afterwards. In flag mode the plan
 * holds bare extensions, so ForBase has to give it real paths before UnwritableExport or
 * WriteExports uses it. Bad options end in UsageError, an image path that a format cannot hold in
 * RunError.
 */
#include "tools/hdri-lights/scene_exports.h"

#include "tools/hdri-lights/output_files.h"
#include "tools/hdri-lights/tool_errors.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

// One row per format. The two member pointers say which field of ExportOptions the option is bound
// to: `path` when the option takes a file name, `flag` when it is a plain flag. This lets the
// loops below handle each format without naming it. `imagePathProblem` returns an empty string
// when the path is acceptable.
struct ExportFormat {
    const char* option;
    const char* extension;
    const char* what;
    std::string (*write)(const zok::scene::SceneExport&);
    std::string (*imagePathProblem)(const std::string&);  ///< null: any path
    std::string ExportOptions::*path;
    bool ExportOptions::*flag;
};

// The row order is also the order in which options are registered, files are planned and written,
// and path problems are looked for.
const ExportFormat kFormats[] = {
    {"--gltf", ".gltf", "the lights as glTF 2.0 (KHR_lights_punctual)", zok::scene::WriteGltf,
     nullptr, &ExportOptions::gltf, &ExportOptions::gltfFlag},
    {"--usda", ".usda", "a USD stage (DomeLight and DistantLights)", zok::scene::WriteUsda,
     zok::scene::UsdaImagePathProblem, &ExportOptions::usda, &ExportOptions::usdaFlag},
    {"--ibl", ".ibl", "an sIBL set", zok::scene::WriteIbl, zok::scene::IblImagePathProblem,
     &ExportOptions::ibl, &ExportOptions::iblFlag},
    {"--blender", ".py", "a Blender Python script that sets up the world and suns",
     zok::scene::WriteBlenderScript, nullptr, &ExportOptions::blender, &ExportOptions::blenderFlag},
};

}  // namespace

// CLI11 keeps references to the bound fields and fills them while parsing, so `options` must
// outlive the parse. ReadExportOptions must be given the same `asFlags`, as it decides which
// fields were bound.
void AddExportOptions(CLI::App& command, ExportOptions& options, bool asFlags) {
    for (const ExportFormat& format : kFormats) {
        if (asFlags) {
            command.add_flag(format.option, options.*format.flag,
                             std::string("Write ") + format.what + " beside each JSON (<name>" +
                                 format.extension +
                                 ", with the processed image <name>.processed.exr)");
        } else {
            command
                .add_option(format.option, options.*format.path,
                            std::string("Write ") + format.what + " to FILE; needs --output")
                ->type_name("FILE");
        }
    }
    // Bound as plain text, like the two options below; the values are checked in
    // ReadExportOptions, which reports a bad one as UsageError.
    command
        .add_option("--aim", options.aim,
                    "Aim exported lights at their energy direction (energy, the default) or at "
                    "the component's direction (component)")
        ->type_name("energy|component");
    command
        .add_option("--shapes", options.shapes,
                    "Export long or wide lights as rectangle lights where the format has them "
                    "(auto, the default: a Blender area light, a USD RectLight) or every light "
                    "as a distant light (distant)")
        ->type_name("auto|distant");
    command
        .add_option("--lux-scale", options.luxScale,
                    "Multiply the image's units into lux for glTF, USD and sIBL (default 1)")
        ->type_name("NUMBER");
}

// Works on a copy, so one flag-mode plan can serve many inputs: base "out/sky" turns ".gltf" into
// "out/sky.gltf". A plan read with file names already holds full paths and needs no base.
ExportPlan ExportPlan::ForBase(const std::string& base) const {
    ExportPlan plan = *this;
    for (File& file : plan.files) {
        file.path = base + file.path;
    }
    return plan;
}

ExportPlan ReadExportOptions(const CLI::App& command, const ExportOptions& options,
                             bool solidAngleWeighting, bool asFlags) {
    ExportPlan plan;
    for (const ExportFormat& format : kFormats) {
        // Asks whether the option was given, not whether its text is empty, so that an explicit
        // empty file name reaches the error below instead of being ignored.
        if (command.count(format.option) == 0) {
            continue;
        }
        const std::string& path = options.*format.path;
        if (!asFlags && path.empty()) {
            throw UsageError(std::string(format.option) + ": the file name is empty");
        }
        // `asFlags` is tested first because CLI11's count throws for an option the command does
        // not have; a flag-mode command therefore need not define --output.
        if (!asFlags && command.count("--output") == 0) {
            throw UsageError(std::string(format.option) +
                             ": needs --output: the export refers to the processed image");
        }
        // Checked inside the loop, so --no-solid-angle is refused only when an export was asked
        // for.
        if (!solidAngleWeighting) {
            throw UsageError(std::string(format.option) +
                             ": cannot export with --no-solid-angle: without solid-angle "
                             "weighting the component's light energies are not irradiance");
        }
        plan.files.push_back({asFlags ? std::string(format.extension) : path, format.option,
                              format.write, format.imagePathProblem});
    }
    // An option that was not given leaves the plan's own default in place; the same holds for
    // --shapes and --lux-scale.
    if (command.count("--aim") > 0) {
        if (options.aim == "energy") {
            plan.aim = zok::scene::Aim::Energy;
        } else if (options.aim == "component") {
            plan.aim = zok::scene::Aim::Component;
        } else {
            throw UsageError("--aim: expected energy or component, got '" + options.aim + "'");
        }
    }
    if (command.count("--shapes") > 0) {
        if (options.shapes == "auto") {
            plan.shapes = zok::scene::Shapes::Auto;
        } else if (options.shapes == "distant") {
            plan.shapes = zok::scene::Shapes::Distant;
        } else {
            throw UsageError("--shapes: expected auto or distant, got '" + options.shapes + "'");
        }
    }
    if (command.count("--lux-scale") > 0) {
        try {
            plan.luxScale = zok_workflow::ReadDouble("--lux-scale", options.luxScale);
        } catch (const zok_workflow::SettingError& e) {
            throw UsageError(e.what());
        }
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // numbers; `luxScale <= 0.0` would let NaN through.
        if (!(plan.luxScale > 0.0)) {
            throw UsageError("--lux-scale: must be above 0, got " + options.luxScale);
        }
    }
    return plan;
}

// Returns the first problem found, or an empty string when there is none. What is checked is the
// image path as seen from each export file, so the answer depends on where both files lie, and the
// plan must already hold its final paths.
std::string UnwritableExport(const ExportPlan& plan, const std::string& processedPath) {
    for (const ExportPlan::File& file : plan.files) {
        if (file.imagePathProblem == nullptr) {
            continue;
        }
        const std::string image = zok::scene::RelativeImagePath(file.path, processedPath);
        const std::string problem = file.imagePathProblem(image);
        if (!problem.empty()) {
            return std::string(file.option) + ": '" + image + "': " + problem;
        }
    }
    return "";
}

void WriteExports(const ExportPlan& plan, const std::string& sourceName,
                  const std::string& processedPath, const ZOKVisHDRILightResult& result,
                  const std::vector<zok::scene::LightQuantities>& quantities,
                  const ZOKVisHDRILightParameters& parameters) {
    zok::scene::SceneExport scene = zok::scene::BuildSceneExport(
        result, quantities, parameters, plan.aim, plan.luxScale, plan.shapes);
    scene.sourceName = sourceName;
    // The whole plan is checked before the first write, so an unusable image path leaves no export
    // behind, not even for the formats that could hold it.
    if (const std::string problem = UnwritableExport(plan, processedPath); !problem.empty()) {
        throw RunError(problem);
    }
    for (const ExportPlan::File& file : plan.files) {
        // Set again for each file, because the exports may lie in different directories; the rest
        // of the scene is shared by all of them.
        scene.environmentImage = zok::scene::RelativeImagePath(file.path, processedPath);
        WriteFileAtomically(file.path, file.write(scene));
    }
}

}  // namespace hdri_lights

/*
 * Turns the export options of a command line into a plan and the plan into files.
 * ReadExportOptions checks the option texts and records, for each requested format, a path and the
 * format's own functions. In a batch those paths are bare extensions, so ForBase must complete
 * them for each input before UnwritableExport or WriteExports uses the plan. WriteExports then
 * builds one scene and hands it to each format's writer in turn.
 */
#include "files/scene_exports.h"

#include "scene/export_formats.h"

#include "files/output_files.h"
#include "files/run_errors.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

// Null means the option was not given, which differs from a given but empty text. The pointer
// refers into `given` and lasts only as long as that map's entry.
const std::string* Given(const OptionTexts& given, const std::string& name) {
    const auto found = given.find(name);
    return found == given.end() ? nullptr : &found->second;
}

}  // namespace

std::vector<OutputOption> ExportOptionRows(OutputVerb verb) {
    std::vector<OutputOption> rows;
    for (const zok::scene::ExportFormat& format : zok::scene::ExportFormats()) {
        // The empty value name goes with a flag: the file name comes from the input, so there is
        // nothing to pass.
        if (verb == OutputVerb::Batch) {
            rows.push_back({std::string(format.name), "",
                            "Write " + std::string(format.what) + " beside each JSON (<name>." +
                                std::string(format.extension) +
                                ", with the processed image <name>.processed.exr)"});
        } else {
            rows.push_back({std::string(format.name), "FILE",
                            "Write " + std::string(format.what) + " to FILE; needs --output"});
        }
    }
    rows.push_back({"aim", "energy|component",
                    "Aim exported lights at their energy direction (energy, the default) or at "
                    "the component's direction (component)"});
    rows.push_back({"shapes", "auto|distant",
                    "Export long or wide lights as rectangle lights where the format has them "
                    "(auto, the default: a Blender area light, a USD RectLight) or every light "
                    "as a distant light (distant)"});
    rows.push_back({"lux-scale", "NUMBER",
                    "Multiply the image's units into lux for glTF, USD and sIBL (default 1)"});
    return rows;
}

// Works on a copy, so one plan serves many inputs. The base is prepended as it stands, without a
// separator: "out/a" and ".gltf" give "out/a.gltf".
ExportPlan ExportPlan::ForBase(const std::string& base) const {
    ExportPlan plan = *this;
    for (File& file : plan.files) {
        file.path = base + file.path;
    }
    return plan;
}

ExportPlan ReadExportOptions(const OptionTexts& given, bool solidAngleWeighting, OutputVerb verb,
                             bool hasOutput) {
    ExportPlan plan;
    // The plan follows the order of the format table, not that of the command line, and so do the
    // errors and the writing.
    for (const zok::scene::ExportFormat& format : zok::scene::ExportFormats()) {
        const std::string* path = Given(given, std::string(format.name));
        if (path == nullptr) {
            continue;
        }
        const std::string option = "--" + std::string(format.name);
        // Batch is exempt, since its flags carry no file name.
        if (verb == OutputVerb::Extract && path->empty()) {
            throw UsageError(option + ": the file name is empty");
        }
        if (verb == OutputVerb::Extract && !hasOutput) {
            throw UsageError(option + ": needs --output: the export refers to the processed image");
        }
        if (!solidAngleWeighting) {
            throw UsageError(option +
                             ": cannot export with --no-solid-angle: without solid-angle "
                             "weighting the component's light energies are not irradiance");
        }
        // The values fill File in its declared order: path, option, write, imagePathProblem.
        plan.files.push_back(
            {verb == OutputVerb::Batch ? "." + std::string(format.extension) : *path, option,
             format.write, format.imagePathProblem});
    }
    if (const std::string* aim = Given(given, "aim")) {
        if (*aim == "energy") {
            plan.aim = zok::scene::Aim::Energy;
        } else if (*aim == "component") {
            plan.aim = zok::scene::Aim::Component;
        } else {
            throw UsageError("--aim: expected energy or component, got '" + *aim + "'");
        }
    }
    if (const std::string* shapes = Given(given, "shapes")) {
        if (*shapes == "auto") {
            plan.shapes = zok::scene::Shapes::Auto;
        } else if (*shapes == "distant") {
            plan.shapes = zok::scene::Shapes::Distant;
        } else {
            throw UsageError("--shapes: expected auto or distant, got '" + *shapes + "'");
        }
    }
    if (const std::string* luxScale = Given(given, "lux-scale")) {
        // The workflow's error is rethrown as UsageError, so that a malformed number counts as a
        // command-line mistake like the other bad values here.
        try {
            plan.luxScale = zok_workflow::ReadDouble("--lux-scale", *luxScale);
        } catch (const zok_workflow::SettingError& e) {
            throw UsageError(e.what());
        }
        // Written as a negated comparison so that NaN is refused too; `luxScale <= 0.0` would be
        // false for it and let it through.
        if (!(plan.luxScale > 0.0)) {
            throw UsageError("--lux-scale: must be above 0, got " + *luxScale);
        }
    }
    return plan;
}

// Reports the first problem in plan order; a format without a check is passed over.
std::string UnwritableExport(const ExportPlan& plan, const std::string& processedPath) {
    for (const ExportPlan::File& file : plan.files) {
        if (file.imagePathProblem == nullptr) {
            continue;
        }
        // The check must see the same relative path that WriteExports puts into the file, which
        // can differ from one export to the next.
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
    // Checks the whole plan before the first write, so a name the second format refuses does not
    // leave the first export on disk.
    if (const std::string problem = UnwritableExport(plan, processedPath); !problem.empty()) {
        throw RunError(problem);
    }
    for (const ExportPlan::File& file : plan.files) {
        // The scene is shared by all the writers, so this field must be set anew before each call.
        // If a write throws, exports already written stay in place.
        scene.environmentImage = zok::scene::RelativeImagePath(file.path, processedPath);
        WriteFileAtomically(file.path, file.write(scene));
    }
}

}  // namespace hdri_lights

/*
 * Extracts the lights of one image and writes them as a table, JSON, a processed image, a preview
 * and scene exports, as asked. RunExtract works in stages: it reads the options, collects the
 * files to be written in one list, checks that list against the input and for writability, then
 * loads the image and runs the extraction. The JSON text is built and the processed image checked
 * before the first file is written, so a failure up to then leaves no new results behind. Standard
 * output is written last.
 */
#include "tools/hdri-lights/extract_command.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "files/diagnostics.h"
#include "files/image_outputs.h"
#include "files/lights_json.h"
#include "files/output_files.h"
#include "files/output_guard.h"
#include "files/run_errors.h"
#include "files/scene_exports.h"
#include "files/source_image.h"
#include "files/workflow_run.h"
#include "scene/light_quantities.h"
#include "tools/hdri-lights/codec_threads.h"
#include "tools/hdri-lights/interruption.h"
#include "tools/hdri-lights/output_target.h"
#include "tools/hdri-lights/table_printer.h"

namespace hdri_lights {

namespace {

// An empty result means that no processed image is written, either because --output is absent or
// because its path is not one written as a file. That test comes before the format is looked up,
// so a target such as /dev/null needs no image extension. A real file without a known extension
// throws.
std::optional<ProcessedFormat> OutputFormatFor(const CLI::App& command, const std::string& path) {
    if (command.count("--output") == 0 || !WrittenAsFile("--output", path)) {
        return std::nullopt;
    }
    const std::optional<ProcessedFormat> format = ProcessedFormatOf(path);
    if (!format) {
        throw UsageError("--output: cannot tell the image format of '" + path +
                         "' (expected a name ending in .hdr, .exr or .pfm)");
    }
    return format;
}

// Tells `--json ""` from no --json at all; both leave the text empty, so the parser's count
// decides.
void RequirePath(const CLI::App& command, const char* option, const std::string& path) {
    if (command.count(option) > 0 && path.empty()) {
        throw UsageError(std::string(option) + ": the file name is empty");
    }
}

/// The exports to write: those named /dev/null are dropped, and none may refer to a processed
/// image that is not written.
ExportPlan WrittenExports(ExportPlan exports, const CLI::App& command, const std::string& output,
                          bool outputWritten) {
    std::vector<ExportPlan::File> written;
    for (const ExportPlan::File& file : exports.files) {
        if (WrittenAsFile("an export", file.path)) {
            written.push_back(file);
        }
    }
    // An export refers to the processed image, so `--output /dev/null` together with a real export
    // is refused. If the exports were themselves dropped above, nothing refers to the image and
    // the run goes on.
    if (!written.empty() && command.count("--output") > 0 && !outputWritten) {
        throw UsageError("--output: '" + output +
                         "' writes no processed image, which the exports refer to");
    }
    exports.files = written;
    // Runs on the reduced list, so an export that was dropped cannot cause an error here.
    if (const std::string problem = UnwritableExport(exports, output); !problem.empty()) {
        throw UsageError(problem + "; name the processed image (--output) without it");
    }
    return exports;
}

}  // namespace

// The options are bound by reference to `request`, which must therefore stay in place until
// parsing is over. Just INPUT is required; without the other options the command prints the table
// and writes no file.
CLI::App* AddExtractCommand(CLI::App& app, ExtractRequest& request) {
    CLI::App* command =
        app.add_subcommand("extract", "Extract the lights of one HDRI and print them as a table");
    command->add_option("INPUT", request.input, "OpenEXR, Radiance HDR (.hdr, .pic) or PFM file")
        ->type_name("FILE")
        ->required();
    command
        ->add_option("--json", request.json,
                     "Write the lights as JSON to FILE ('-': standard output, no table)")
        ->type_name("FILE");
    command
        ->add_option("--output", request.output,
                     "Write the processed image to FILE (.hdr, .exr or .pfm)")
        ->type_name("FILE");
    command
        ->add_option("--preview", request.preview,
                     "Write a PNG picture of the lights and their regions to FILE")
        ->type_name("FILE");
    command->add_flag("--wide", request.wide,
                      "Add each light's irradiance, its irradiance on a surface facing it, solid "
                      "angle, cone, angular diameter and the component's own direction to the "
                      "table");
    AddExtractionOptions(*command, request.options);
    AddOutputOptions(*command, OutputOptionTable(OutputVerb::Extract), request.outputs);
    AddThreadsOption(*command, request.threads);
    AddQuietFlag(*command, request.quiet);
    return command;
}

int RunExtract(const ExtractRequest& request) {
    HandleInterruptions();  // before any thread starts
    SetQuiet(request.quiet);
    // Every mistake on the command line is found before any work is done
    const CLI::App& command = *request.options.command;
    const zok_workflow::ExtractionSettings settings = BuildSettings(request.options);
    const OptionTexts given = request.outputs.Given();
    const ImageOutputFormat how = ReadImageOutputOptions(given);
    const int threads = ReadThreadsOption(command, request.threads);
    // The empty names are caught before the format and extension checks, which would otherwise
    // complain about the extension of ''.
    RequirePath(command, "--json", request.json);
    RequirePath(command, "--output", request.output);
    RequirePath(command, "--preview", request.preview);
    const std::optional<ProcessedFormat> outputFormat = OutputFormatFor(command, request.output);
    const bool wantPreview =
        command.count("--preview") > 0 && WrittenAsFile("--preview", request.preview);
    // The extension is compared in lower case, so lights.PNG is accepted.
    if (wantPreview && LowerExtension(request.preview) != ".png") {
        throw UsageError("--preview: '" + request.preview +
                         "' is not a PNG file name (expected a name ending in .png)");
    }
    const ExportPlan exports =
        WrittenExports(ReadExportOptions(given, !settings.noSolidAngle, OutputVerb::Extract,
                                         command.count("--output") > 0),
                       command, request.output, outputFormat.has_value());
    // Without --json the target is Discard, which still prints the table at the end.
    // StandardOutput puts the JSON in the table's place, and StandardError prints both.
    const OutputTarget jsonTarget =
        command.count("--json") > 0 ? TargetOf(request.json) : OutputTarget::Discard;
    const bool jsonToFile = jsonTarget == OutputTarget::File;
    // Holds just the outputs that become files, each with the name to use in messages. Both the
    // check against the input and the writability check go through this list, so a new kind of
    // output has to be added here or it escapes both.
    std::vector<PlannedOutput> outputs;
    if (outputFormat) {
        outputs.push_back({"--output", request.output});
    }
    if (jsonToFile) {
        outputs.push_back({"--json", request.json});
    }
    if (wantPreview) {
        outputs.push_back({"--preview", request.preview});
    }
    for (const ExportPlan::File& file : exports.files) {
        outputs.push_back({"an export", file.path});
    }
    InputSet inputs;
    inputs.Add(request.input);
    RefuseOutputsOverInputs(inputs, outputs);
    UseCodecThreads(threads);
    // Held back until the options have been checked, so that a usage error is not preceded by
    // warnings about the settings.
    PrintWarnings(settings.Warnings());

    // Every output can be written, and the input read, before the work starts
    RequireReadableFile(request.input);
    for (const PlannedOutput& output : outputs) {
        RequireWritable(output.path);
    }
    SourceImage source = LoadSourceImage(request.input);

    // The extraction
    Instance instance = zok_workflow::CreateInstance();
    zok_workflow::RunOptions run;
    run.name = request.input;
    // WritePreview below dereferences allAreasRemoved, so it has to be asked for whenever a
    // preview is wanted.
    run.wantAllAreas = wantPreview;
    run.largestFinite = source.facts.largestFinite;
    const ToolExtraction extraction = RunWorkflow(*instance, *source.image.get(), settings, run);
    extraction.PrintDiagnostics();
    const zok_workflow::ExtractionOutcome& outcome = extraction.outcome;
    const ZOKVisHDRILightResult record = outcome.Record();
    const int32_t width = outcome.facts.width;
    const int32_t height = outcome.facts.height;
    // Built even when --json was not given, and ahead of the writing, so that an error in building
    // it comes before the first output.
    const std::string json = extraction.Json(request.input, settings);
    if (outputFormat) {
        // Done here and not next to the write below, so that an image this format cannot take
        // stops the run while no output has been written.
        CheckProcessedImage(request.output, *outcome.processed.get(), *outputFormat, how);
        const std::string loss =
            ProcessedImageLoss(request.output, *outcome.processed.get(), *outputFormat);
        if (!loss.empty()) {
            PrintWarnings(std::vector<std::string>{loss});
        }
    }

    // Outputs
    if (outputFormat) {
        // Handed to the writer along with the image: which tool made it, with which settings and
        // from which input.
        const OutputRecord written{ToolNameAndVersion(), settings.ToJson(), request.input};
        WriteProcessedImage(request.output, *outcome.processed.get(), *outputFormat, how,
                            source.facts, written);
    }
    if (jsonToFile) {
        WriteFileAtomically(request.json, json);
    }
    // Follows the processed image, whose path the exports refer to.
    if (!exports.files.empty()) {
        // Starts from the component's defaults and lets the settings overwrite them, so the
        // exports get the parameters of this run.
        ZOKVisHDRILightParameters parameters;
        settings.ApplyTo(parameters);
        WriteExports(exports, request.input, request.output, record, extraction.outcome.quantities,
                     parameters);
    }
    if (wantPreview) {
        WritePreview(request.preview, *source.image.get(), *outcome.processed.get(),
                     *outcome.allAreasRemoved.get(), outcome.lights, outcome.quantities, how);
    }
    if (jsonTarget == OutputTarget::StandardError) {
        WriteStandardError(json);
    }
    // Comes last, so a failure on standard output, such as a closed pipe, finds the files already
    // written.
    WriteStandardOutput(jsonTarget == OutputTarget::StandardOutput
                            ? json
                            : FormatLightsTable(request.input, width, height, record,
                                                extraction.outcome.quantities,
                                                extraction.outcome.ranks, request.wide));
    return kExitSuccess;
}

}  // namespace hdri_lights

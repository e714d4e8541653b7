#include "tools/hdri-lights/extract_command.h"

#include <cstdio>
#include <vector>

#include "scene/light_quantities.h"
#include "tools/hdri-lights/lights_json.h"
#include "tools/hdri-lights/output_files.h"
#include "tools/hdri-lights/preview_renderer.h"
#include "tools/hdri-lights/source_image.h"
#include "tools/hdri-lights/table_printer.h"
#include "tools/hdri-lights/tool_errors.h"
#include "tools/hdri-lights/workflow_run.h"

namespace hdri_lights {

namespace {

enum class OutputFormat { None, Hdr, Exr, Pfm };

OutputFormat OutputFormatFor(const CLI::App& command, const std::string& path) {
    if (command.count("--output") == 0) {
        return OutputFormat::None;
    }
    const std::string extension = LowerExtension(path);
    if (extension == ".hdr") {
        return OutputFormat::Hdr;
    }
    if (extension == ".exr") {
        return OutputFormat::Exr;
    }
    if (extension == ".pfm") {
        return OutputFormat::Pfm;
    }
    throw UsageError("--output: cannot tell the image format of '" + path +
                     "' (expected a name ending in .hdr, .exr or .pfm)");
}

void RequirePath(const CLI::App& command, const char* option, const std::string& path) {
    if (command.count(option) > 0 && path.empty()) {
        throw UsageError(std::string(option) + ": the file name is empty");
    }
}

void WriteStandardOutput(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        throw RunError("standard output: write failed");
    }
}

}  // namespace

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
                      "Add each light's irradiance, solid angle, cone and energy direction to the "
                      "table");
    AddExtractionOptions(*command, request.options);
    AddExportOptions(*command, request.exports, false);
    return command;
}

int RunExtract(const ExtractRequest& request) {
    // Every mistake on the command line is found before any work is done
    const CLI::App& command = *request.options.command;
    const zok_workflow::ExtractionSettings settings = BuildSettings(request.options);
    PrintWarnings(settings.Warnings());
    RequirePath(command, "--json", request.json);
    RequirePath(command, "--output", request.output);
    RequirePath(command, "--preview", request.preview);
    const OutputFormat outputFormat = OutputFormatFor(command, request.output);
    const bool wantPreview = command.count("--preview") > 0;
    if (wantPreview && LowerExtension(request.preview) != ".png") {
        throw UsageError("--preview: '" + request.preview +
                         "' is not a PNG file name (expected a name ending in .png)");
    }
    const ExportPlan exports =
        ReadExportOptions(command, request.exports, !settings.noSolidAngle, false);
    const bool jsonToStdout = command.count("--json") > 0 && request.json == "-";
    const bool jsonToFile = command.count("--json") > 0 && !jsonToStdout;

    // The extraction
    ImageHandle source = LoadSourceImage(request.input);
    Instance instance = zok_workflow::CreateInstance();
    zok_workflow::RunOptions run;
    run.name = request.input;
    run.wantAllAreas = wantPreview;
    const ToolExtraction extraction = RunWorkflow(*instance, *source.get(), settings, run);
    const zok_workflow::ExtractionOutcome& outcome = extraction.outcome;
    const ZOKVisHDRILightResult record = outcome.Record();
    const int32_t width = outcome.facts.width;
    const int32_t height = outcome.facts.height;

    // Outputs
    if (outputFormat != OutputFormat::None) {
        const char* format = outputFormat == OutputFormat::Exr   ? "EXR"
                             : outputFormat == OutputFormat::Pfm ? "PFM"
                                                                 : "HDR";
        if (outcome.processed->WriteToFile(ZOKString(format), ZOKString(request.output.c_str())) !=
            0) {
            throw RunError(request.output + ": cannot write the processed image");
        }
    }
    const std::string json = extraction.Json(request.input, settings);
    if (jsonToFile) {
        WriteFileAtomically(request.json, json);
    }
    if (!exports.files.empty()) {
        ZOKVisHDRILightParameters parameters;
        settings.ApplyTo(parameters);
        WriteExports(exports, request.input, request.output, record, extraction.quantities,
                     parameters);
    }
    if (wantPreview) {
        PreviewInput preview;
        preview.source = source.get();
        preview.processed = outcome.processed.get();
        preview.allRegionsRemoved = outcome.allAreasRemoved.get();
        preview.lights = &outcome.lights;
        WriteFileAtomically(request.preview, RenderPreviewPng(preview));
    }
    WriteStandardOutput(jsonToStdout
                            ? json
                            : FormatLightsTable(request.input, width, height, record,
                                                request.wide ? &extraction.quantities : nullptr));
    return kExitSuccess;
}

}  // namespace hdri_lights

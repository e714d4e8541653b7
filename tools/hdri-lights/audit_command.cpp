/*
 * Adds a command-line subcommand that extracts lights from an HDR image and reports, per colour
 * channel, how the source's energy divides between processed image, lights and an unaccounted
 * rest. AddAuditCommand binds the options to a request object, which RunAudit reads after parsing.
 * RunAudit settles options and output path first, then loads the image, runs the workflow and
 * audits its outcome. Two formatters render the same audit as one line of JSON or as a text table,
 * and standard output receives one or the other.
 */
#include "tools/hdri-lights/audit_command.h"

#include <cstdio>

#include <fmt/format.h>

#include "files/diagnostics.h"
#include "files/lights_json.h"
#include "files/output_files.h"
#include "files/output_guard.h"
#include "files/run_errors.h"
#include "files/source_image.h"
#include "files/workflow_run.h"
#include "scene/energy_audit.h"
#include "tools/hdri-lights/output_target.h"
#include "workflow/number_text.h"

namespace hdri_lights {

namespace {

std::string JsonTriple(const zok::scene::Rgb& rgb) {
    return "[" + FormatJsonNumber(rgb[0]) + ", " + FormatJsonNumber(rgb[1]) + ", " +
           FormatJsonNumber(rgb[2]) + "]";
}

// Assembled by hand, so strings must pass through FormatJsonString, which has to supply the
// quotes: none are added here.
std::string AuditJson(const std::string& image, const zok::scene::EnergyAudit& audit) {
    std::string out = "{\"image\": " + FormatJsonString(image);
    out += ", \"source\": " + JsonTriple(audit.source);
    out += ", \"processed\": " + JsonTriple(audit.processed);
    out += ", \"lights\": " + JsonTriple(audit.lights);
    out += ", \"unaccounted\": " + JsonTriple(audit.unaccounted);
    out += ", \"relative\": " + JsonTriple(audit.relative);
    out += ", \"componentLights\": " + JsonTriple(audit.componentLights);
    out += ", \"nonFinitePixels\": " + std::to_string(audit.nonFinitePixels);
    out += ", \"negativePixels\": " + std::to_string(audit.negative.pixels);
    out += ", \"negative\": " + JsonTriple(audit.negative.energy);
    // The std::string wrapper is needed because two character pointers cannot be joined with +.
    out +=
        std::string(", \"solidAngleWeighting\": ") + (audit.solidAngleWeighting ? "true" : "false");
    out += std::string(", \"closes\": ") + (audit.closes ? "true" : "false");
    out += ", \"findings\": [";
    for (std::size_t i = 0; i < audit.findings.size(); ++i) {
        // The separator precedes every element but the first, so an empty list gives [] and two
        // findings give one comma.
        out += (i > 0 ? ", " : "") + FormatJsonString(audit.findings[i]);
    }
    return out + "]}\n";
}

std::string AuditTable(const std::string& image, std::size_t lights,
                       const zok::scene::EnergyAudit& audit) {
    std::string out =
        fmt::format("{}: energy audit, sphere integrals of L·dω per channel, {} light{}\n", image,
                    lights, lights == 1 ? "" : "s");
    out += fmt::format("{:<12}  {:>14}  {:>14}  {:>14}\n", "", "red", "green", "blue");
    // Uses the same column widths as the heading line above; change both together or the columns
    // drift apart.
    const auto row = [&out](const char* name, const zok::scene::Rgb& rgb) {
        out += fmt::format(
            "{:<12}  {:>14}  {:>14}  {:>14}\n", name, zok_workflow::SignificantText(rgb[0], 7),
            zok_workflow::SignificantText(rgb[1], 7), zok_workflow::SignificantText(rgb[2], 7));
    };
    row("source", audit.source);
    row("processed", audit.processed);
    row("lights", audit.lights);
    row("unaccounted", audit.unaccounted);
    row("relative", audit.relative);
    row("component", audit.componentLights);  // the lights' energy from their own fields
    // The closing note speaks of "the row above", so this condition must stay the same as the one
    // guarding that note.
    if (audit.negative.pixels > 0) {
        row("negative", audit.negative.energy);
    }
    out += audit.closes ? "closes: the split conserves the source's energy\n" : "does not close:\n";
    // Findings are listed under either verdict, not just when the audit fails to close.
    for (const std::string& finding : audit.findings) {
        out += "  - " + finding + "\n";
    }
    if (audit.negative.pixels > 0) {
        out += fmt::format(
            "negative: {} pixel{} of the source hold the energy in the row above, which a "
            "renderer reads as light taken away (--repair-negative sets them to 0)\n",
            audit.negative.pixels, audit.negative.pixels == 1 ? "" : "s");
    }
    return out;
}

}  // namespace

// The options store references into request, so it must outlive parsing. The returned pointer
// belongs to app.
CLI::App* AddAuditCommand(CLI::App& app, AuditRequest& request) {
    CLI::App* command = app.add_subcommand(
        "audit", "Show where the energy of an HDRI goes: processed image, lights, unaccounted");
    command->add_option("INPUT", request.input, "OpenEXR, Radiance HDR (.hdr, .pic) or PFM file")
        ->type_name("FILE")
        ->required();
    command
        ->add_option("--json", request.json,
                     "Write the audit as JSON to FILE ('-': standard output, no table)")
        ->type_name("FILE");
    AddExtractionOptions(*command, request.options);
    AddQuietFlag(*command, request.quiet);
    return command;
}

int RunAudit(const AuditRequest& request) {
    // Set before PrintWarnings, so the quiet choice is in place when the first warnings come.
    SetQuiet(request.quiet);
    const CLI::App& command = *request.options.command;
    const zok_workflow::ExtractionSettings settings = BuildSettings(request.options);
    PrintWarnings(settings.Warnings());
    // Counting occurrences tells an absent option from one given an empty name; request.json is
    // empty in both cases.
    const bool wantJson = command.count("--json") > 0;
    if (wantJson && request.json.empty()) {
        throw UsageError("--json: the file name is empty");
    }

    const OutputTarget jsonTarget = wantJson ? TargetOf(request.json) : OutputTarget::Discard;
    const bool jsonToFile = jsonTarget == OutputTarget::File;
    // These checks run ahead of loading and extraction, so a bad path fails before the long work.
    // Standard streams need none of them.
    if (jsonToFile) {
        InputSet inputs;
        inputs.Add(request.input);
        RefuseOutputsOverInputs(inputs, {{"--json", request.json}});
        RequireReadableFile(request.input);
        RequireWritable(request.json);
    }

    ImageHandle source = std::move(LoadSourceImage(request.input).image);
    Instance instance = zok_workflow::CreateInstance();
    zok_workflow::RunOptions run;
    run.name = request.input;
    // Audited against the image the component ran on (a repaired copy, when asked for).
    run.wantInput = true;
    const ToolExtraction extraction = RunWorkflow(*instance, *source.get(), settings, run);
    extraction.PrintDiagnostics();
    const zok_workflow::ExtractionOutcome& outcome = extraction.outcome;
    // Dereferences outcome.input, which is why wantInput was set; outcome refers into extraction,
    // which must stay alive until the table is built.
    const zok::scene::EnergyAudit audit =
        zok::scene::AuditEnergy(*outcome.input.get(), outcome.Record(), outcome.quantities,
                                outcome.parameters.solidAngleWeighting != 0);

    const std::string json = AuditJson(request.input, audit);
    if (jsonToFile) {
        WriteFileAtomically(request.json, json);
    }
    if (jsonTarget == OutputTarget::StandardError) {
        WriteStandardError(json);
    }
    // With a file or standard error as JSON target the table still appears here; "--json -"
    // replaces it, and without --json only the table is printed.
    WriteStandardOutput(jsonTarget == OutputTarget::StandardOutput
                            ? json
                            : AuditTable(request.input, outcome.lights.size(), audit));
    // An audit that does not close still exits with success; callers must read the verdict from
    // the output.
    return kExitSuccess;
}

}  // namespace hdri_lights

#include "files/batch_item.h"

#include <exception>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "files/catalogue_record.h"
#include "files/lights_json.h"
#include "files/output_files.h"
#include "files/run_errors.h"
#include "files/source_image.h"
#include "files/utf8_paths.h"
#include "files/workflow_run.h"
#include "interface/ZOKVisHDRILightVersion.h"

namespace hdri_lights {

namespace fs = std::filesystem;

const char* StatusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Written:
            return "done";
        case Outcome::Skipped:
            return "skipped";
        case Outcome::Failed:
            break;
    }
    return "failed";
}

namespace {

/// Creates the folder of an input's outputs when it has something to write, so that a batch
/// whose inputs all fail leaves no empty folder behind.
void CreateOutputFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) {
        throw RunError(folder.string() + ": cannot create the directory");
    }
}

}  // namespace

ItemReport ProcessItem(const BatchItem& item, BatchPlan& plan, zok_workflow::Instance& instance) {
    ItemReport report;
    try {
        if (!plan.force) {
            const std::optional<std::size_t> recorded =
                UpToDateLights(item, plan.settings, ZOK_VIS_HDRI_VERSION_STRING, plan.how);
            if (recorded) {
                report.outcome = Outcome::Skipped;
                report.lights = *recorded;
                report.message = fmt::format("{} ({} is up to date: the same input and settings)",
                                             item.source, item.json.string());
                return report;
            }
        }
        if (!plan.exports.files.empty()) {
            const std::string problem = UnwritableExport(plan.exports.ForBase(item.base.string()),
                                                         item.processed->string());
            if (!problem.empty()) {
                throw RunError(item.source + ": " + problem +
                               "; rename the input without it, or leave that export out");
            }
        }
        // The input as it is before it is read: should it change while it is read, the JSON
        // records the older file and the next run does it again
        const std::optional<InputStamp> stamp = StampOf(PathFromUtf8(item.source));
        if (!stamp) {
            RequireReadableFile(item.source);
            throw RunError(item.source + ": cannot read the file's size and time");
        }
        const MemoryReservation memory(
            plan.memory, HeaderPixelCount(item.source).value_or(0) * kPeakBytesPerPixel);
        SourceImage source = LoadSourceImage(item.source);
        if (!instance) {
            instance = zok_workflow::CreateInstance();
        }
        zok_workflow::RunOptions run;
        run.name = item.source;
        run.largestFinite = source.facts.largestFinite;
        run.wantAllAreas = item.preview.has_value();
        const ToolExtraction extraction =
            RunWorkflow(*instance, *source.image.get(), plan.settings, run);
        const zok_workflow::ExtractionOutcome& outcome = extraction.outcome;
        if (item.processed) {
            CheckProcessedImage(item.processed->string(), *outcome.processed.get(),
                                ProcessedFormat::Exr, plan.how);
        }

        // The JSON last: once it is there, the input's other files are complete
        CreateOutputFolder(item.json.parent_path());
        if (plan.leftovers != nullptr) {
            for (const auto& [option, path] : item.Outputs()) {
                plan.leftovers->RemoveFor(fs::path(path));
            }
        }
        if (item.processed) {
            const OutputRecord record{ToolNameAndVersion(), plan.settings.ToJson(), item.source};
            WriteProcessedImage(item.processed->string(), *outcome.processed.get(),
                                ProcessedFormat::Exr, plan.how, source.facts, record);
        }
        if (!plan.exports.files.empty()) {
            ZOKVisHDRILightParameters parameters;
            plan.settings.ApplyTo(parameters);
            WriteExports(plan.exports.ForBase(item.base.string()), item.source,
                         item.processed->string(), outcome.Record(), extraction.outcome.quantities,
                         parameters);
        }
        if (item.preview) {
            WritePreview(item.preview->string(), *source.image.get(), *outcome.processed.get(),
                         *outcome.allAreasRemoved.get(), outcome.lights, outcome.quantities,
                         plan.how);
        }
        WriteFileAtomically(
            item.json.string(),
            WithOutputStamps(WithInputStamp(extraction.Json(item.source, plan.settings), *stamp),
                             item.FilesBesideTheJson()));
        const std::size_t nLights = outcome.lights.size();
        report.warnings = outcome.facts.warnings;
        report.outcome = Outcome::Written;
        report.lights = nLights;
        report.message = fmt::format("{} -> {}, {} light{}", item.source, item.json.string(),
                                     nLights, nLights == 1 ? "" : "s");
    } catch (const std::exception& e) {
        // Each input stands alone: whatever stops this one is its own failure.
        report.outcome = Outcome::Failed;
        report.message = e.what();
    }
    return report;
}

}  // namespace hdri_lights

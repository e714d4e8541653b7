#include "tools/hdri-lights/batch_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "interface/ZOKVisHDRILightVersion.h"
#include "scene/light_quantities.h"
#include "tools/hdri-lights/batch_outputs.h"
#include "tools/hdri-lights/batch_progress.h"
#include "tools/hdri-lights/catalogue_listing.h"
#include "tools/hdri-lights/catalogue_manifest.h"
#include "tools/hdri-lights/catalogue_record.h"
#include "tools/hdri-lights/catalogue_shard.h"
#include "tools/hdri-lights/codec_threads.h"
#include "tools/hdri-lights/interruption.h"
#include "tools/hdri-lights/leftover_temporaries.h"
#include "tools/hdri-lights/lights_json.h"
#include "tools/hdri-lights/memory_budget.h"
#include "tools/hdri-lights/output_files.h"
#include "tools/hdri-lights/output_guard.h"
#include "tools/hdri-lights/source_image.h"
#include "tools/hdri-lights/tool_errors.h"
#include "tools/hdri-lights/utf8_paths.h"
#include "tools/hdri-lights/workflow_run.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

namespace fs = std::filesystem;

enum class Outcome { Written, Skipped, Failed };

struct ItemReport {
    Outcome outcome = Outcome::Failed;
    std::string message;
    std::size_t lights = 0;
};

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

/// What every item of one batch shares.
struct BatchPlan {
    zok_workflow::ExtractionSettings settings;
    ExportPlan exports;
    ImageOutputFormat how;
    bool force = false;
    fs::path out;
    MemoryBudget memory{AvailableMemory()};
    LeftoverTemporaries leftovers;
};

/// Creates the folder of an input's outputs when it has something to write, so that a batch
/// whose inputs all fail leaves no empty folder behind.
void CreateOutputFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) {
        throw RunError(folder.string() + ": cannot create the directory");
    }
}

ItemReport ProcessItem(const BatchItem& item, BatchPlan& plan, Instance& instance) {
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
        for (const auto& [option, path] : item.Outputs()) {
            plan.leftovers.RemoveFor(fs::path(path));
        }
        if (item.processed) {
            const OutputRecord record{"hdri-lights " ZOK_VIS_HDRI_VERSION_STRING,
                                      plan.settings.ToJson(), item.source};
            WriteProcessedImage(item.processed->string(), *outcome.processed.get(),
                                ProcessedFormat::Exr, plan.how, source.facts, record);
        }
        if (!plan.exports.files.empty()) {
            ZOKVisHDRILightParameters parameters;
            plan.settings.ApplyTo(parameters);
            WriteExports(plan.exports.ForBase(item.base.string()), item.source,
                         item.processed->string(), outcome.Record(), extraction.quantities,
                         parameters);
        }
        if (item.preview) {
            WritePreview(item.preview->string(), *source.image.get(), *outcome.processed.get(),
                         *outcome.allAreasRemoved.get(), outcome.lights, plan.how);
        }
        WriteFileAtomically(item.json.string(),
                            WithInputStamp(extraction.Json(item.source, plan.settings), *stamp));
        const std::size_t nLights = outcome.lights.size();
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

/// Throws UsageError when an output would overwrite an input, or when processed images would
/// go into a folder of inputs (or below one), where a later batch would take them as inputs.
void RefuseOutputsOverInputs(const std::vector<std::string>& inputFolders,
                             const std::vector<CatalogueEntry>& catalogue,
                             const std::vector<BatchItem>& items, const fs::path& out,
                             bool writesImages) {
    InputSet inputs;
    for (const CatalogueEntry& entry : catalogue) {
        inputs.Add(entry.source);
    }
    for (const BatchItem& item : items) {
        for (const auto& [option, path] : item.Outputs()) {
            const std::string input = inputs.Match(path);
            if (!input.empty()) {
                throw UsageError(option + ": '" + path + "' is the input file '" + input +
                                 "'; writing it would destroy the source");
            }
        }
    }
    if (!writesImages) {
        return;
    }
    std::error_code error;
    const fs::path outPath = fs::weakly_canonical(fs::absolute(out, error), error);
    for (const std::string& folder : inputFolders) {
        const fs::path folderPath =
            fs::weakly_canonical(fs::absolute(PathFromUtf8(folder), error), error);
        const auto [end, ignored] =
            std::mismatch(folderPath.begin(), folderPath.end(), outPath.begin(), outPath.end());
        if (end == folderPath.end()) {
            throw UsageError("--out: '" + out.string() + "' is in the input folder '" + folder +
                             "'; the processed images written there would be taken as inputs");
        }
    }
}

/// Throws RunError when `out` cannot be made or written into: it is checked before any work.
void RequireWritableFolder(const fs::path& out) {
    std::error_code error;
    fs::path existing = fs::absolute(out, error);
    while (!fs::exists(existing, error) && existing.has_parent_path() &&
           existing.parent_path() != existing) {
        existing = existing.parent_path();
    }
    const std::string reason = WhyFolderNotWritable(existing);
    if (!reason.empty()) {
        throw RunError("--out: '" + out.string() + "' cannot be made or written into (" + reason +
                       ")");
    }
}

/// A count option's value, or `fallback` when it was not given. Throws UsageError.
int32_t CountOption(const CLI::App& command, const std::string& name, const std::string& text,
                    int32_t fallback) {
    if (command.count(name) == 0) {
        return fallback;
    }
    int32_t value = 0;
    try {
        value = zok_workflow::ReadInt(name, text);
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    }
    if (value < 1) {
        throw UsageError(name + ": must be at least 1, got " + text);
    }
    return value;
}

/// One input's line in the manifest.
ManifestEntry ManifestEntryOf(const BatchItem& item, const ItemReport& report,
                              std::chrono::steady_clock::duration spent) {
    ManifestEntry entry;
    entry.path = item.relative;
    entry.status = StatusOf(report.outcome);
    entry.error = report.outcome == Outcome::Failed ? report.message : "";
    entry.lights = static_cast<int64_t>(report.lights);
    entry.ms = std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
    return entry;
}

std::string Summary(const std::vector<BatchItem>& items, const std::vector<ItemReport>& reports,
                    const Shard& shard, std::size_t catalogueSize) {
    std::size_t nWritten = 0;
    std::size_t nSkipped = 0;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        switch (reports[i].outcome) {
            case Outcome::Written:
                ++nWritten;
                break;
            case Outcome::Skipped:
                ++nSkipped;
                break;
            case Outcome::Failed:
                failed.push_back(items[i].source);
                break;
        }
    }
    std::string summary = "batch: ";
    if (shard.count > 1) {
        summary += fmt::format("shard {}/{}, ", shard.index, shard.count);
    }
    summary += fmt::format("{} input{}", items.size(), items.size() == 1 ? "" : "s");
    if (shard.count > 1) {
        summary += fmt::format(" of {}", catalogueSize);
    }
    summary +=
        fmt::format(", {} written, {} up to date, {} failed", nWritten, nSkipped, failed.size());
    if (!failed.empty()) {
        summary += ":";
        for (const std::string& source : failed) {
            summary += " " + source;
        }
    }
    return summary;
}

}  // namespace

CLI::App* AddBatchCommand(CLI::App& app, BatchRequest& request) {
    CLI::App* command =
        app.add_subcommand("batch", "Extract the lights of many HDRIs into one JSON file each");
    command
        ->add_option("INPUT", request.inputs,
                     "HDRI files, and directories whose .exr, .hdr, .pic and .pfm files are "
                     "taken, in every folder below them")
        ->type_name("FILE|DIR ...")
        ->required();
    command
        ->add_option("--out", request.out,
                     "Directory for the outputs, mirroring the input folders, each named after "
                     "its input's file name (created when the first is written)")
        ->type_name("DIR")
        ->required();
    command
        ->add_option("--jobs", request.jobs,
                     "Inputs processed at once (default: the number of cores); fewer while the "
                     "memory their images need (from their headers) is not available")
        ->type_name("N");
    command
        ->add_option("--shard", request.shard,
                     "Do only shard K of N (K from 0 to N-1) of the inputs sorted by path, so "
                     "N jobs cover each input once; 'auto' takes K and N from a Slurm array or "
                     "a Kubernetes Indexed Job")
        ->type_name("K/N|auto");
    command
        ->add_option("--shards", request.shards,
                     "N for --shard auto (the Job's completions; a Slurm array gives its own)")
        ->type_name("N");
    command->add_flag("--force", request.force,
                      "Process inputs that are up to date (their JSON records the same input "
                      "size and time, settings and tool version)");
    command->add_flag("--processed", request.processed,
                      "Write each input's processed image beside its JSON, as "
                      "<input file name>.processed.exr");
    command->add_flag("--previews", request.previews,
                      "Write each input's preview beside its JSON, as "
                      "<input file name>.preview.png");
    AddExtractionOptions(*command, request.options);
    AddExportOptions(*command, request.exports, true);
    AddImageOutputOptions(*command, request.imageOptions);
    AddThreadsOption(*command, request.threads);
    return command;
}

int RunBatch(const BatchRequest& request) {
    HandleInterruptions();  // before any thread starts
    // Every mistake on the command line is found before any input is processed
    const CLI::App& command = *request.options.command;
    const zok_workflow::ExtractionSettings settings = BuildSettings(request.options);
    PrintWarnings(settings.Warnings());
    const ExportPlan exports =
        ReadExportOptions(command, request.exports, !settings.noSolidAngle, true);
    const int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t jobs = CountOption(command, "--jobs", request.jobs, cores);
    Shard shard;
    if (command.count("--shard") > 0) {
        std::optional<std::size_t> shards;
        if (command.count("--shards") > 0) {
            shards = static_cast<std::size_t>(CountOption(command, "--shards", request.shards, 1));
        }
        shard = ReadShard(request.shard, shards);
    } else if (command.count("--shards") > 0) {
        throw UsageError("--shards: only with --shard auto");
    }
    const int threads = ReadThreadsOption(*request.options.command, request.threads);
    if (request.out.empty()) {
        throw UsageError("--out: the directory name is empty");
    }
    std::error_code error;
    const fs::path out = PathFromUtf8(request.out);
    if (fs::exists(out, error) && !fs::is_directory(out, error)) {
        throw UsageError("--out: " + request.out + " is not a directory");
    }
    BatchPlan plan;
    plan.settings = settings;
    plan.exports = exports;
    plan.how = ReadImageOutputOptions(request.imageOptions);
    plan.force = request.force;
    plan.out = out;
    BatchOutputKinds kinds;
    kinds.processed = request.processed;
    kinds.preview = request.previews;
    for (const ExportPlan::File& file : exports.files) {
        kinds.exportExtensions.push_back(file.path);
    }
    const std::vector<CatalogueEntry> catalogue = ListCatalogue(request.inputs);
    if (catalogue.empty()) {
        throw UsageError("no input images found");
    }
    std::vector<CatalogueEntry> share;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (shard.Takes(i)) {
            share.push_back(catalogue[i]);
        }
    }
    const std::vector<BatchItem> items = NameBatchOutputs(share, plan.out, kinds);
    std::vector<std::string> inputFolders;
    for (const std::string& input : request.inputs) {
        if (fs::is_directory(PathFromUtf8(input), error)) {
            inputFolders.push_back(input);
        }
    }
    RefuseOutputsOverInputs(inputFolders, catalogue, items, plan.out,
                            kinds.processed || !kinds.exportExtensions.empty());
    RequireWritableFolder(plan.out);
    // As many jobs as threads keep every core busy decoding on their own threads.
    UseCodecThreads(jobs >= threads ? 1 : threads);

    // Workers take the next input in turn; each has its own instance, as the component asks
    std::vector<ItemReport> reports(items.size());
    BatchProgress progress(items.size());
    Manifest manifest(plan.out / ManifestName(shard));
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        Instance instance;
        for (std::size_t i = next++; i < items.size(); i = next++) {
            const auto start = std::chrono::steady_clock::now();
            reports[i] = ProcessItem(items[i], plan, instance);
            const ManifestEntry entry =
                ManifestEntryOf(items[i], reports[i], std::chrono::steady_clock::now() - start);
            try {
                manifest.Add(entry);
            } catch (const RunError& e) {
                reports[i].outcome = Outcome::Failed;
                reports[i].message = e.what();
            }
            progress.Report(entry.status, items[i].source, reports[i].message);
        }
    };
    const std::size_t nWorkers =
        std::min<std::size_t>(static_cast<std::size_t>(jobs), items.size());
    std::vector<std::thread> workers;
    for (std::size_t w = 1; w < nWorkers; ++w) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }

    std::fprintf(stderr, "%s\n", Summary(items, reports, shard, catalogue.size()).c_str());
    const bool anyFailed = std::any_of(reports.begin(), reports.end(), [](const ItemReport& r) {
        return r.outcome == Outcome::Failed;
    });
    return anyFailed ? kExitFailure : kExitSuccess;
}

}  // namespace hdri_lights

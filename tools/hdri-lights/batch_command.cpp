#include "tools/hdri-lights/batch_command.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#if defined(_WIN32)
#include <io.h>
#define HDRI_LIGHTS_ISATTY _isatty
#define HDRI_LIGHTS_FILENO _fileno
#else
#include <unistd.h>
#define HDRI_LIGHTS_ISATTY isatty
#define HDRI_LIGHTS_FILENO fileno
#endif

#include "interface/ZOKVisHDRILightVersion.h"
#include "scene/light_quantities.h"
#include "tools/hdri-lights/batch_outputs.h"
#include "tools/hdri-lights/interruption.h"
#include "tools/hdri-lights/lights_json.h"
#include "tools/hdri-lights/output_files.h"
#include "tools/hdri-lights/output_guard.h"
#include "tools/hdri-lights/source_image.h"
#include "tools/hdri-lights/tool_errors.h"
#include "tools/hdri-lights/workflow_run.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

namespace fs = std::filesystem;

enum class Outcome { Written, Skipped, Failed };

struct ItemReport {
    Outcome outcome = Outcome::Failed;
    std::string source;
    std::string message;
};

bool IsImageName(const fs::path& path) {
    const std::string extension = LowerExtension(path.string());
    return extension == ".exr" || extension == ".hdr" || extension == ".pic" || extension == ".pfm";
}

/// The files named on the command line and the images of the directories named there, each
/// directory's in name order, every file once.
std::vector<std::string> CollectInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> sources;
    std::set<fs::path> seen;
    const auto add = [&](const std::string& source) {
        std::error_code error;
        fs::path key = fs::weakly_canonical(source, error);
        if (error) {
            key = fs::path(source).lexically_normal();
        }
        if (seen.insert(key).second) {
            sources.push_back(source);
        }
    };
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            RequireReadableFile(input);  // a typo is a usage error, as in extract
            add(input);
            continue;
        }
        std::vector<fs::path> names;
        for (fs::directory_iterator it(input, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError) && IsImageName(it->path())) {
                names.push_back(it->path().filename());
            }
        }
        if (error) {
            throw UsageError(input + ": cannot list the directory (" + error.message() + ")");
        }
        std::sort(names.begin(), names.end());
        if (names.empty()) {
            std::fprintf(stderr, "hdri-lights: %s: no .exr, .hdr, .pic or .pfm file\n",
                         input.c_str());
        }
        for (const fs::path& name : names) {
            add((fs::path(input) / name).string());
        }
    }
    return sources;
}

/// What every item of one batch shares.
struct BatchPlan {
    zok_workflow::ExtractionSettings settings;
    ExportPlan exports;
    ImageOutputFormat how;
    bool force = false;
    fs::path out;
    std::once_flag outCreated;
};

/// Creates the output folder when the first input has something to write, so that a batch
/// whose inputs all fail leaves no empty folder behind.
void CreateOutFolder(BatchPlan& plan) {
    std::call_once(plan.outCreated, [&plan]() {
        std::error_code error;
        fs::create_directories(plan.out, error);
    });
    std::error_code error;
    if (!fs::is_directory(plan.out, error)) {
        throw RunError(plan.out.string() + ": cannot create the directory");
    }
}

ItemReport ProcessItem(const BatchItem& item, BatchPlan& plan, Instance& instance) {
    ItemReport report;
    report.source = item.source;
    try {
        if (!plan.force && IsUpToDate(item, plan.settings, ZOK_VIS_HDRI_VERSION_STRING, plan.how)) {
            report.outcome = Outcome::Skipped;
            report.message = fmt::format("{} ({} is newer, with the same settings)", item.source,
                                         item.json.string());
            return report;
        }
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
        CreateOutFolder(plan);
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
        WriteFileAtomically(item.json.string(), extraction.Json(item.source, plan.settings));
        const std::size_t nLights = outcome.lights.size();
        report.outcome = Outcome::Written;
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
                             const std::vector<std::string>& sources,
                             const std::vector<BatchItem>& items, const fs::path& out,
                             bool writesImages) {
    InputSet inputs;
    for (const std::string& source : sources) {
        inputs.Add(source);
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
        const fs::path folderPath = fs::weakly_canonical(fs::absolute(folder, error), error);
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
    RequireWritable((existing / "probe").string());
}

/// Progress on standard error: a bar redrawn in place on a terminal, else one line per input.
class ProgressReporter {
public:
    explicit ProgressReporter(std::size_t total)
        : total_(total), terminal_(HDRI_LIGHTS_ISATTY(HDRI_LIGHTS_FILENO(stderr)) != 0) {}

    void Report(const ItemReport& report) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        const char* verb = report.outcome == Outcome::Written   ? "done"
                           : report.outcome == Outcome::Skipped ? "skipped"
                                                                : "failed";
        if (!terminal_) {
            std::fprintf(stderr, "[%zu/%zu] %s: %s\n", done_, total_, verb, report.message.c_str());
            return;
        }
        if (report.outcome == Outcome::Failed) {
            std::fprintf(stderr, "\r\x1b[Kfailed: %s\n", report.message.c_str());
        }
        constexpr std::size_t kBarWidth = 30;
        const std::size_t filled = total_ == 0 ? kBarWidth : done_ * kBarWidth / total_;
        std::fprintf(stderr, "\r\x1b[K[%s%s] %zu/%zu %s", std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, '.').c_str(), done_, total_,
                     report.source.c_str());
        if (done_ == total_) {
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
    }

private:
    std::mutex mutex_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool terminal_;
};

}  // namespace

CLI::App* AddBatchCommand(CLI::App& app, BatchRequest& request) {
    CLI::App* command =
        app.add_subcommand("batch", "Extract the lights of many HDRIs into one JSON file each");
    command
        ->add_option("INPUT", request.inputs,
                     "HDRI files, and directories whose .exr, .hdr, .pic and .pfm files are "
                     "taken (not recursively)")
        ->type_name("FILE|DIR ...")
        ->required();
    command
        ->add_option("--out", request.out,
                     "Directory for the outputs, each named after its input's file name "
                     "(created when the first is written)")
        ->type_name("DIR")
        ->required();
    command->add_option("--jobs", request.jobs, "Number of inputs processed at once (default 1)")
        ->type_name("N");
    command->add_flag("--force", request.force,
                      "Process inputs that are up to date (their files newer than the input, "
                      "with the same settings and tool version)");
    command->add_flag("--processed", request.processed,
                      "Write each input's processed image beside its JSON, as "
                      "<input file name>.processed.exr");
    command->add_flag("--previews", request.previews,
                      "Write each input's preview beside its JSON, as "
                      "<input file name>.preview.png");
    AddExtractionOptions(*command, request.options);
    AddExportOptions(*command, request.exports, true);
    AddImageOutputOptions(*command, request.imageOptions);
    return command;
}

int RunBatch(const BatchRequest& request) {
    HandleInterruptions();  // before any thread starts
    // Every mistake on the command line is found before any input is processed
    const zok_workflow::ExtractionSettings settings = BuildSettings(request.options);
    PrintWarnings(settings.Warnings());
    const ExportPlan exports =
        ReadExportOptions(*request.options.command, request.exports, !settings.noSolidAngle, true);
    int32_t jobs = 1;
    if (request.options.command->count("--jobs") > 0) {
        try {
            jobs = zok_workflow::ReadInt("--jobs", request.jobs);
        } catch (const zok_workflow::SettingError& e) {
            throw UsageError(e.what());
        }
        if (jobs < 1) {
            throw UsageError("--jobs: must be at least 1, got " + request.jobs);
        }
    }
    if (request.out.empty()) {
        throw UsageError("--out: the directory name is empty");
    }
    std::error_code error;
    if (fs::exists(request.out, error) && !fs::is_directory(request.out, error)) {
        throw UsageError("--out: " + request.out + " is not a directory");
    }
    BatchPlan plan;
    plan.settings = settings;
    plan.exports = exports;
    plan.how = ReadImageOutputOptions(request.imageOptions);
    plan.force = request.force;
    plan.out = fs::path(request.out);
    BatchOutputKinds kinds;
    kinds.processed = request.processed;
    kinds.preview = request.previews;
    for (const ExportPlan::File& file : exports.files) {
        kinds.exportExtensions.push_back(file.path);
    }
    const std::vector<std::string> sources = CollectInputs(request.inputs);
    const std::vector<BatchItem> items = NameBatchOutputs(sources, plan.out, kinds);
    if (items.empty()) {
        throw UsageError("no input images found");
    }
    std::vector<std::string> inputFolders;
    for (const std::string& input : request.inputs) {
        if (fs::is_directory(input, error)) {
            inputFolders.push_back(input);
        }
    }
    RefuseOutputsOverInputs(inputFolders, sources, items, plan.out,
                            kinds.processed || !kinds.exportExtensions.empty());
    RequireWritableFolder(plan.out);

    // Workers take the next input in turn; each has its own instance, as the component asks
    std::vector<ItemReport> reports(items.size());
    ProgressReporter progress(items.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        Instance instance;
        for (std::size_t i = next++; i < items.size(); i = next++) {
            reports[i] = ProcessItem(items[i], plan, instance);
            progress.Report(reports[i]);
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

    // Summary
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
    std::string summary =
        fmt::format("batch: {} input{}, {} written, {} up to date, {} failed", items.size(),
                    items.size() == 1 ? "" : "s", nWritten, nSkipped, failed.size());
    if (!failed.empty()) {
        summary += ":";
        for (const std::string& source : failed) {
            summary += " " + source;
        }
    }
    std::fprintf(stderr, "%s\n", summary.c_str());
    return failed.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace hdri_lights

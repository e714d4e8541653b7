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

#include "scene/light_quantities.h"
#include "tools/hdri-lights/interruption.h"
#include "tools/hdri-lights/lights_json.h"
#include "tools/hdri-lights/output_files.h"
#include "tools/hdri-lights/source_image.h"
#include "tools/hdri-lights/tool_errors.h"
#include "tools/hdri-lights/workflow_run.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

namespace fs = std::filesystem;

struct BatchItem {
    std::string source;  // the input's path as given, joined to its directory when listed
    fs::path json;
};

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
            add(input);  // a missing file fails later, as that input's own failure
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

/// Each input's JSON file: <stem>.json, or <file name>.json for inputs whose stems clash
/// (sky.exr and sky.hdr), so that the name depends on the input alone and not on the order.
std::vector<BatchItem> NameOutputs(const std::vector<std::string>& sources, const fs::path& out) {
    std::map<fs::path, int> stemUses;
    for (const std::string& source : sources) {
        ++stemUses[fs::path(source).stem()];
    }
    std::vector<BatchItem> items;
    std::map<fs::path, std::string> owners;
    for (const std::string& source : sources) {
        const fs::path path(source);
        fs::path name = stemUses[path.stem()] > 1 ? path.filename() : path.stem();
        name += ".json";
        const auto [owner, inserted] = owners.emplace(name, source);
        if (!inserted) {
            throw UsageError(owner->second + " and " + source + " would both write " +
                             (out / name).string() + "; run them in separate batches");
        }
        items.push_back({source, out / name});
    }
    return items;
}

bool IsUpToDate(const BatchItem& item) {
    std::error_code error;
    const fs::file_time_type jsonTime = fs::last_write_time(item.json, error);
    if (error) {
        return false;
    }
    const fs::file_time_type sourceTime = fs::last_write_time(item.source, error);
    return !error && jsonTime > sourceTime;
}

ItemReport ProcessItem(const BatchItem& item, const zok_workflow::ExtractionSettings& settings,
                       const ExportPlan& exports, bool force, Instance& instance) {
    ItemReport report;
    report.source = item.source;
    try {
        if (!force && IsUpToDate(item)) {
            report.outcome = Outcome::Skipped;
            report.message = fmt::format("{} ({} is newer)", item.source, item.json.string());
            return report;
        }
        SourceImage source = LoadSourceImage(item.source);
        if (!instance) {
            instance = zok_workflow::CreateInstance();
        }
        zok_workflow::RunOptions run;
        run.name = item.source;
        run.largestFinite = source.facts.largestFinite;
        const ToolExtraction extraction =
            RunWorkflow(*instance, *source.image.get(), settings, run);
        if (!exports.files.empty()) {
            // The exports and the processed image they refer to, named after the JSON
            fs::path base = item.json;
            base.replace_extension();
            const std::string processed = base.string() + ".exr";
            if (extraction.outcome.processed->WriteToFile(ZOKString("EXR"),
                                                          ZOKString(processed.c_str())) != 0) {
                throw RunError(processed + ": cannot write the processed image");
            }
            ZOKVisHDRILightParameters parameters;
            settings.ApplyTo(parameters);
            WriteExports(exports.ForBase(base.string()), item.source, processed,
                         extraction.outcome.Record(), extraction.quantities, parameters);
        }
        WriteFileAtomically(item.json.string(), extraction.Json(item.source, settings));
        const std::size_t nLights = extraction.outcome.lights.size();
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
    command->add_option("--out", request.out, "Directory for the JSON files (created if needed)")
        ->type_name("DIR")
        ->required();
    command->add_option("--jobs", request.jobs, "Number of inputs processed at once (default 1)")
        ->type_name("N");
    command->add_flag("--force", request.force, "Process inputs whose JSON is already newer");
    AddExtractionOptions(*command, request.options);
    AddExportOptions(*command, request.exports, true);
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
    const std::vector<BatchItem> items =
        NameOutputs(CollectInputs(request.inputs), fs::path(request.out));
    if (items.empty()) {
        throw UsageError("no input images found");
    }
    fs::create_directories(request.out, error);
    if (error) {
        throw RunError(request.out + ": cannot create the directory (" + error.message() + ")");
    }

    // Workers take the next input in turn; each has its own instance, as the component asks
    std::vector<ItemReport> reports(items.size());
    ProgressReporter progress(items.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        Instance instance;
        for (std::size_t i = next++; i < items.size(); i = next++) {
            reports[i] = ProcessItem(items[i], settings, exports, request.force, instance);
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

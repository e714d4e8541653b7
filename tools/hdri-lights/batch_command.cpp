/*
 * Runs the lights extraction over many inputs at once and sums up the outcome. RunBatch first
 * reads the options, lists the catalogue, picks out this shard's share, names the outputs and
 * checks them against the inputs, so a mistake is thrown before the workers start. The workers
 * then draw indices from one atomic counter and put their results into a vector that runs parallel
 * to the items. The manifest and the progress display are shared between them. Once the workers
 * are done, the same two parallel vectors give the summary, the warnings line and the exit code.
 */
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

#include "files/batch_item.h"
#include "files/batch_outputs.h"
#include "files/catalogue_listing.h"
#include "files/catalogue_manifest.h"
#include "files/catalogue_shard.h"
#include "files/diagnostics.h"
#include "files/image_outputs.h"
#include "files/leftover_temporaries.h"
#include "files/output_folder_lock.h"
#include "files/output_guard.h"
#include "files/run_errors.h"
#include "files/scene_exports.h"
#include "files/utf8_paths.h"
#include "files/workflow_run.h"
#include "tools/hdri-lights/batch_progress.h"
#include "tools/hdri-lights/codec_threads.h"
#include "tools/hdri-lights/interruption.h"
#include "tools/hdri-lights/worker_threads.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

namespace fs = std::filesystem;

/// Throws RunError when `out` cannot be made or written into: it is checked before any work.
void RequireWritableFolder(const fs::path& out) {
    // The output folder may not exist yet, so the test is made on its nearest existing ancestor:
    // for /a/b/c with only /a present, that is /a. Making the path absolute first gives a bare
    // name such as "lights" parents to climb to. The error_code overloads report a failed lookup
    // as "does not exist", which continues the climb instead of throwing.
    std::error_code error;
    fs::path existing = fs::absolute(out, error);
    // The last condition ends the climb at the root, whose parent is itself; without it a root
    // that is not there would loop forever.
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

/// One input's line in the manifest.
ManifestEntry ManifestEntryOf(const BatchItem& item, const ItemReport& report,
                              std::chrono::steady_clock::duration spent) {
    ManifestEntry entry;
    entry.path = item.relative;
    entry.status = StatusOf(report.outcome);
    // The message goes into the manifest as an error for failed inputs alone, whatever it says for
    // the other outcomes.
    entry.error = report.outcome == Outcome::Failed ? report.message : "";
    entry.lights = static_cast<int64_t>(report.lights);
    // The cast truncates, so 1.9 ms is recorded as 1.
    entry.ms = std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
    entry.warnings = zok_workflow::WarningTexts(report.warnings);
    return entry;
}

/// "batch: 3 warnings: not 2:1 for 2 inputs (a.exr, b.exr), no light for 1 input (c.exr)"
/// for the warnings the inputs gathered, counted by kind in the order each kind first came up,
/// with the first few inputs of each; "" when there are none.
std::string WarningsLine(const std::vector<BatchItem>& items,
                         const std::vector<ItemReport>& reports) {
    constexpr std::size_t kNamesShown = 3;
    // A vector searched in order, not a map, since the kinds are printed in the order they first
    // came up.
    std::vector<std::pair<std::string, std::vector<std::string>>> kinds;
    std::size_t total = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (const zok_workflow::ImageWarning& warning : reports[i].warnings) {
            ++total;
            auto kind = std::find_if(kinds.begin(), kinds.end(),
                                     [&](const auto& k) { return k.first == warning.kind; });
            if (kind == kinds.end()) {
                kind = kinds.insert(kinds.end(), {warning.kind, {}});
            }
            // One input can give several warnings of a kind. Inputs are visited one after the
            // other, so comparing with the last name is enough to list it once. The total still
            // counts each warning: two of one kind from a.exr read "2 warnings" but "1 input".
            if (kind->second.empty() || kind->second.back() != items[i].source) {
                kind->second.push_back(items[i].source);
            }
        }
    }
    if (total == 0) {
        return "";
    }
    std::string line = fmt::format("batch: {} warning{}:", total, total == 1 ? "" : "s");
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const std::vector<std::string>& sources = kinds[k].second;
        line += fmt::format("{} {} for {} input{} (", k == 0 ? "" : ",", kinds[k].first,
                            sources.size(), sources.size() == 1 ? "" : "s");
        // Names beyond the third are cut, but the count printed before them is the full one: five
        // inputs give "for 5 inputs (a, b, c, ...)".
        for (std::size_t n = 0; n < std::min(sources.size(), kNamesShown); ++n) {
            line += (n == 0 ? "" : ", ") + sources[n];
        }
        line += sources.size() > kNamesShown ? ", ...)" : ")";
    }
    return line + "; each input's are in the manifest\n";
}

// Counts the outcomes and puts them in one line, such as "batch: shard 1/4, 3 inputs of 10, 2
// written, 0 up to date, 1 failed: x.exr". `reports` must run parallel to `items`. The failed
// inputs are named in the order of the items, not the order in which they ended. An unsharded run
// leaves out the shard and the catalogue's size.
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

// CLI11 keeps references to the fields of `request` and fills them while parsing, so `request`
// must outlive the parse. The counts and the shard stay text here; RunBatch reads them later, so
// that a bad value becomes a UsageError.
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
    // The three AddOutputOptions calls fill the same request.outputs; they are split so that the
    // extraction options stand between them in the help, which lists options in the order they
    // were added.
    AddOutputOptions(*command, BatchOutputFlagRows(), request.outputs);
    AddExtractionOptions(*command, request.options);
    AddOutputOptions(*command, ExportOptionRows(OutputVerb::Batch), request.outputs);
    AddOutputOptions(*command, ImageOutputOptionRows(), request.outputs);
    AddThreadsOption(*command, request.threads);
    AddQuietFlag(*command, request.quiet);
    return command;
}

int RunBatch(const BatchRequest& request) {
    HandleInterruptions();  // before any thread starts
    SetQuiet(request.quiet);
    // Every mistake on the command line is found before any input is processed
    const CLI::App& command = *request.options.command;
    const zok_workflow::ExtractionSettings settings = BuildSettings(request.options);
    PrintWarnings(settings.Warnings());
    const OptionTexts outputs = request.outputs.Given();
    // The last argument is where `extract` passes whether --output was given; a batch passes true
    // outright.
    const ExportPlan exports =
        ReadExportOptions(outputs, !settings.noSolidAngle, OutputVerb::Batch, true);
    // hardware_concurrency returns 0 when the number of cores is unknown; the default is then one
    // job.
    const int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t jobs = ReadCountOption(command, "--jobs", request.jobs, cores);
    Shard shard;
    // Whether an option was given is asked of the parser, because an absent option and an empty
    // value both leave the text empty.
    if (command.count("--shard") > 0) {
        std::optional<std::size_t> shards;
        if (command.count("--shards") > 0) {
            shards =
                static_cast<std::size_t>(ReadCountOption(command, "--shards", request.shards, 1));
        }
        shard = ReadShard(request.shard, shards);
    } else if (command.count("--shards") > 0) {
        // Refused and not ignored: without --shard this run would take the whole catalogue, and N
        // such jobs would repeat each other's work.
        throw UsageError("--shards: only with --shard auto");
    }
    const int threads = ReadThreadsOption(*request.options.command, request.threads);
    if (request.out.empty()) {
        // An empty path joined with the manifest's name would be a file in the current directory,
        // so an empty value is stopped here.
        throw UsageError("--out: the directory name is empty");
    }
    std::error_code error;
    const fs::path out = PathFromUtf8(request.out);
    // A folder that does not exist passes, since it is created later.
    if (fs::exists(out, error) && !fs::is_directory(out, error)) {
        throw UsageError("--out: " + request.out + " is not a directory");
    }
    // The plan holds just a pointer to this, so it has to outlive the workers; both live until
    // RunBatch returns.
    LeftoverTemporaries leftovers;
    BatchPlan plan;
    plan.settings = settings;
    plan.exports = exports;
    plan.how = ReadImageOutputOptions(outputs);
    plan.force = request.force;
    plan.leftovers = &leftovers;
    const BatchOutputKinds kinds = ReadBatchOutputKinds(outputs, exports);
    const std::vector<CatalogueEntry> catalogue = ListCatalogue(request.inputs);
    if (catalogue.empty()) {
        throw UsageError("no input images found");
    }
    // The index tested is the position in the whole catalogue, so N jobs split the inputs without
    // overlap only if they all list the same catalogue. With more shards than inputs a share can
    // be empty; the run then reports 0 inputs and succeeds.
    std::vector<CatalogueEntry> share;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (shard.Takes(i)) {
            share.push_back(catalogue[i]);
        }
    }
    const std::vector<BatchItem> items = NameBatchOutputs(share, out, kinds);
    // Takes the whole catalogue and not just this share, so that an output cannot land on an input
    // that belongs to another shard.
    RefuseBatchOutputsOverInputs(request.inputs, catalogue, items, out, kinds);
    RequireWritableFolder(out);
    // As many jobs as threads keep every core busy decoding on their own threads.
    UseCodecThreads(jobs >= threads ? 1 : threads);

    // Workers take the next input in turn; each has its own instance, as the component asks
    std::vector<ItemReport> reports(items.size());
    BatchProgress progress(items.size());
    // The lock comes before the manifest, which needs to know whether the lock made the folder.
    // Destruction runs the other way round, so the manifest is gone before the lock is released.
    const OutputFolderLock lock(out, ManifestName(shard));
    Manifest manifest(out / ManifestName(shard), lock.MadeTheFolder());
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        Instance instance;
        // Each fetch hands out an index once, and a worker ends at the first index past the last
        // item. With 5 items and 2 workers the counter stops at 7.
        for (std::size_t i = next++; i < items.size(); i = next++) {
            const auto start = std::chrono::steady_clock::now();
            // No lock is needed: no two workers hold the same index, and the vector got its full
            // size before they started.
            reports[i] = ProcessItem(items[i], plan, instance);
            const ManifestEntry entry =
                ManifestEntryOf(items[i], reports[i], std::chrono::steady_clock::now() - start);
            try {
                manifest.Add(entry);
            } catch (const RunError& e) {
                // A manifest line that cannot be written makes the input count as failed in the
                // summary and the exit code, while the worker goes on to the next input.
                reports[i].outcome = Outcome::Failed;
                reports[i].message = e.what();
            }
            progress.Report(entry.status, items[i].source, reports[i].message);
        }
    };
    RunOnWorkers(static_cast<std::size_t>(jobs), items.size(), work);

    // Printed even with --quiet, which drops just the warnings line below.
    std::fprintf(stderr, "%s\n", Summary(items, reports, shard, catalogue.size()).c_str());
    if (!request.quiet) {
        std::fputs(WarningsLine(items, reports).c_str(), stderr);
    }
    // Inputs that were up to date count as success, and so does an empty share.
    const bool anyFailed = std::any_of(reports.begin(), reports.end(), [](const ItemReport& r) {
        return r.outcome == Outcome::Failed;
    });
    return anyFailed ? kExitFailure : kExitSuccess;
}

}  // namespace hdri_lights

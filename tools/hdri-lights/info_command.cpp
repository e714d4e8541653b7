/*
 * Describes images: size, storage, luminance range, negative pixels and the extraction's
 * mapMaximum, as text or as one JSON object per line. Workers load and measure several inputs at
 * once, each within a memory reservation, and turn the result into a Report. The reports pass
 * through one locked function that prints them in the order of the command line, whatever order
 * they finish in. An input that fails costs only its own description, while a failure to print
 * stops the run.
 */
#include "tools/hdri-lights/info_command.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "files/diagnostics.h"
#include "files/lights_json.h"
#include "files/memory_budget.h"
#include "files/output_files.h"
#include "files/run_errors.h"
#include "files/source_image.h"
#include "tools/hdri-lights/codec_threads.h"
#include "tools/hdri-lights/options.h"
#include "tools/hdri-lights/worker_threads.h"
#include "util/luminance.h"
#include "util/text.h"
#include "workflow/extraction_run.h"
#include "workflow/negative_pixels.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

// The minimum and maximum start at opposite infinities, so the first finite pixel replaces both.
// With nFinite at 0 they are still infinite and the mean is still 0, so readers must test nFinite
// before using them.
struct PixelStatistics {
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    double mean = 0.0;
    std::size_t nFinite = 0;
    std::size_t nNonFinite = 0;  ///< a NaN or infinite luminance
    // Counted apart from the two above: a pixel of (-1, infinity, 0) is both negative and
    // non-finite.
    std::size_t nNegative = 0;   ///< a finite R, G or B below 0
};

PixelStatistics MeasurePixels(const ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    const int32_t channels = image.GetChannelCount();
    const float* pixels = image.GetPixelData();
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, more than an int32_t holds.
    const std::size_t count = static_cast<std::size_t>(width) * height;
    PixelStatistics statistics;
    double sum = 0.0;
    // An image without pixel data skips the loop and yields the empty statistics.
    for (std::size_t i = 0; i < count && pixels != nullptr; ++i) {
        // Steps by the channel count, so an alpha value is passed over: in RGBA, pixel 2 starts at
        // float 8. At least three channels are needed.
        const float* p = pixels + i * static_cast<std::size_t>(channels);
        // Comparisons with NaN are false, so a NaN channel does not make a pixel negative. This
        // test stands before the finite check, which would otherwise skip negative pixels with a
        // non-finite luminance.
        if (p[0] < 0.0f || p[1] < 0.0f || p[2] < 0.0f) {
            ++statistics.nNegative;
        }
        // The component's own luminance, in single precision and in its order of additions
        const float luminance = Luminance(p[0], p[1], p[2]);
        if (!std::isfinite(luminance)) {
            ++statistics.nNonFinite;
            continue;
        }
        statistics.minimum = std::min(statistics.minimum, luminance);
        statistics.maximum = std::max(statistics.maximum, luminance);
        // Summed in double, because a float sum stops growing once the addends are too small for
        // it: 16777216 + 1 stays 16777216 in single precision.
        sum += luminance;
        ++statistics.nFinite;
    }
    if (statistics.nFinite > 0) {
        // The mean is over the finite pixels alone: luminances 1, 3 and NaN give 2.
        statistics.mean = sum / static_cast<double>(statistics.nFinite);
    }
    return statistics;
}

// Goes by the image's format number and not by its channel count, so a format other than these two
// reads "unknown" whatever its channels.
const char* LayoutName(int32_t format) {
    switch (format) {
        case ZOKPixelImage::kFormatRGBFloat:
            return "RGB";
        case ZOKPixelImage::kFormatRGBAFloat:
            return "RGBA";
        default:
            return "unknown";
    }
}

/// What one input's description prints, kept until those before it are printed.
struct Report {
    std::vector<std::string> errors;  ///< lines for standard error
    std::vector<zok_workflow::ImageWarning> warnings;
    std::string out;  ///< for standard output
};

// Holds copies of the figures and no reference to the image, which is freed when Describe returns;
// the formatting needs nothing else.
struct Description {
    std::string source;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t format = 0;
    SourceFacts facts;
    PixelStatistics pixels;
    zok_workflow::NegativePixels negative;
    float mapMaximum = 0.0f;
};

// Loads the image, walks its pixels for the statistics and again for the negative ones, then runs
// one extraction to learn mapMaximum. A failure leaves as an exception, which RunInfo's worker
// turns into an error line for this input.
Description Describe(const std::string& path) {
    const SourceImage loaded = LoadSourceImage(path);
    Description description;
    description.source = path;
    loaded.image->GetSize(description.width, description.height);
    description.channels = loaded.image->GetChannelCount();
    description.format = loaded.image->GetFormat();
    description.facts = loaded.facts;
    description.pixels = MeasurePixels(*loaded.image.get());
    description.negative = zok_workflow::CountNegativePixels(*loaded.image.get());

    // mapMaximum does not depend on how many lights are kept, so the defaults tell it
    Instance instance = zok_workflow::CreateInstance();
    OwnedResult result;
    try {
        zok_workflow::ExtractOnce(*instance, *loaded.image.get(), ZOKVisHDRILightParameters(), path,
                                  result);
    } catch (const zok_workflow::ExtractionError& e) {
        // Rethrown as RunError, which the worker's runtime_error handler reports as this input's
        // failure.
        throw RunError(e.what());
    }
    description.mapMaximum = result.record.mapMaximum;
    return description;
}

// Joins the parts that are known: a stored type "half" and compression "zip" add ", half, zip
// compression" to the format, and an empty part leaves no stray comma.
std::string StoredText(const SourceFacts& facts) {
    std::string text = facts.format;
    if (!facts.storedType.empty()) {
        text += ", " + facts.storedType;
    }
    if (!facts.compression.empty()) {
        text += ", " + facts.compression + " compression";
    }
    return text;
}

std::string AsText(const Description& d) {
    const PixelStatistics& p = d.pixels;
    std::string out = fmt::format("{}\n", d.source);
    out += fmt::format("  size        {} x {} pixels\n", d.width, d.height);
    out += fmt::format("  stored      {}\n", StoredText(d.facts));
    out += fmt::format("  channels    {} ({})\n", d.channels, LayoutName(d.format));
    out +=
        fmt::format("  in memory   format {} ({} 32-bit float)\n", d.format, LayoutName(d.format));
    if (p.nFinite > 0) {
        // The mean is a double and is cut to 7 significant digits, about what the single-precision
        // minimum and maximum beside it carry.
        out += fmt::format("  luminance   min {}  max {}  mean {}\n", FormatJsonNumber(p.minimum),
                           FormatJsonNumber(p.maximum), zok_workflow::SignificantText(p.mean, 7));
    } else {
        out += "  luminance   no finite pixel\n";
    }
    if (p.nNonFinite > 0) {
        out += fmt::format("  non-finite  {} (NaN or infinite luminance, left out above)\n",
                           zok_util::Plural(p.nNonFinite, "pixel", "pixels"));
    }
    // The number of pixels comes from MeasurePixels, but the lowest value and the energy share
    // come from CountNegativePixels.
    if (p.nNegative > 0) {
        out += fmt::format(
            "  negative    {} (R, G or B below 0, down to {}; {} of the image's energy)\n",
            zok_util::Plural(p.nNegative, "pixel", "pixels"),
            FormatJsonNumber(d.negative.mostNegative),
            FormatJsonNumber(static_cast<float>(d.negative.energyShare)));
    }
    out += fmt::format("  mapMaximum  {} (default settings)\n",
                       std::isfinite(d.mapMaximum) ? FormatJsonNumber(d.mapMaximum) : "not finite");
    return out;
}

// Writes one object on one line, so several inputs give a line each and not a JSON array. Unlike
// the text form, it prints the pixel counts even when they are 0, which keeps the keys the same
// for each input.
std::string AsJson(const Description& d) {
    const PixelStatistics& p = d.pixels;
    std::string out = "{\"source\": " + FormatJsonString(d.source);
    out += fmt::format(", \"width\": {}, \"height\": {}", d.width, d.height);
    out += ", \"format\": " + FormatJsonString(d.facts.format);
    out += ", \"pixelType\": " + FormatJsonString(d.facts.storedType);
    out += ", \"compression\": " +
           (d.facts.compression.empty() ? "null" : FormatJsonString(d.facts.compression));
    out += fmt::format(", \"channels\": {}", d.channels);
    // Without a finite pixel the minimum and maximum are still infinities, which JSON cannot
    // express, so all three become null.
    out += ", \"luminance\": {\"min\": " +
           (p.nFinite > 0 ? FormatJsonNumber(p.minimum) : std::string("null")) +
           ", \"max\": " + (p.nFinite > 0 ? FormatJsonNumber(p.maximum) : std::string("null")) +
           ", \"mean\": " + (p.nFinite > 0 ? FormatJsonNumber(p.mean) : std::string("null")) + "}";
    out +=
        fmt::format(", \"nonFinitePixels\": {}, \"negativePixels\": {}", p.nNonFinite, p.nNegative);
    out += ", \"mostNegative\": " + FormatJsonNumber(d.negative.mostNegative);
    out += ", \"negativeEnergyShare\": " + FormatJsonNumber(d.negative.energyShare);
    out += ", \"mapMaximum\": " + FormatJsonNumber(d.mapMaximum) + "}\n";
    return out;
}

}  // namespace

CLI::App* AddInfoCommand(CLI::App& app, InfoRequest& request) {
    CLI::App* command =
        app.add_subcommand("info", "Print the size, storage and brightness of HDRIs");
    command->add_option("INPUT", request.inputs, "OpenEXR, Radiance HDR (.hdr, .pic) or PFM files")
        ->type_name("FILE ...")
        ->required();
    command->add_flag("--json", request.json, "One line of JSON per input instead of the text");
    command
        ->add_option("--jobs", request.jobs,
                     "Inputs read and measured at once (default: the number of cores); fewer "
                     "while the memory their images need (from their headers) is not available")
        ->type_name("N");
    AddQuietFlag(*command, request.quiet);
    // Kept so that RunInfo can ask whether --jobs was given. The app owns the subcommand, so it
    // must still exist when RunInfo runs.
    request.command = command;
    return command;
}

int RunInfo(const InfoRequest& request) {
    SetQuiet(request.quiet);
    const int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t jobs = ReadCountOption(*request.command, "--jobs", request.jobs, cores);
    // Enough jobs to fill the cores get one codec thread; fewer get them all. With 8 cores, --jobs
    // 8 uses 1 and --jobs 2 uses 8.
    UseCodecThreads(jobs >= cores ? 1 : cores);

    // Each input's lines, printed in the order given as soon as those before it are
    std::vector<Report> reports(request.inputs.size());
    std::vector<bool> ready(request.inputs.size(), false);
    // Index of the first input not yet printed; those before it are out.
    std::size_t printed = 0;
    std::mutex printing;
    bool anyFailed = false;
    bool anyText = false;
    // Stores one report, then prints the unbroken run of ready ones. If inputs 2 and 1 finish
    // first, nothing appears; when 0 arrives, all three are printed in order. The lock covers the
    // storing too, because vector<bool> packs its flags into shared words that threads may not
    // write at the same time.
    const auto finish = [&](std::size_t i, Report report) {
        const std::lock_guard<std::mutex> lock(printing);
        reports[i] = std::move(report);
        ready[i] = true;
        for (; printed < reports.size() && ready[printed]; ++printed) {
            const Report& r = reports[printed];
            for (const std::string& line : r.errors) {
                std::fprintf(stderr, "hdri-lights: %s\n", line.c_str());
                anyFailed = true;
            }
            PrintWarnings(r.warnings);
            if (!r.out.empty()) {
                // The blank line goes between text descriptions, not before the first, and is left
                // out of JSON, where it would break the one object per line.
                WriteStandardOutput((anyText && !request.json ? "\n" : "") + r.out);
                anyText = true;
            }
            // Frees the printed text, so a long list of inputs does not pile up in memory.
            reports[printed] = Report();
        }
    };

    MemoryBudget memory(AvailableMemory());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr stopped;
    std::mutex stopping;
    const auto work = [&]() {
        // `stop` is read after an index is taken; that input is then dropped undescribed, as the
        // run is ending anyway.
        for (std::size_t i = next++; i < request.inputs.size() && !stop; i = next++) {
            const std::string& input = request.inputs[i];
            Report report;
            try {
                // Reserves the estimated peak for this image before loading it, and gives it back
                // at the end of the try block, before printing. An input whose header tells no
                // pixel count reserves nothing.
                const MemoryReservation reservation(
                    memory, HeaderPixelCount(input).value_or(0) * kPeakBytesPerPixel);
                const Description description = Describe(input);
                if (const std::optional<zok_workflow::ImageWarning> aspect =
                        zok_workflow::AspectWarning(input, description.width, description.height)) {
                    report.warnings.push_back(*aspect);
                }
                report.out = request.json ? AsJson(description) : AsText(description);
            } catch (const std::bad_alloc&) {
                // bad_alloc is not a runtime_error, so without its own handler it would escape the
                // worker instead of failing this one input.
                report.errors.push_back(input + ": out of memory");
            } catch (const std::runtime_error& e) {
                // UsageError (no such file) or RunError: either way this input only
                report.errors.push_back(e.what());
            }
            try {
                // Stands outside the try block above, so that a failure to print is not mistaken
                // for a failure of this input.
                finish(i, std::move(report));
            } catch (...) {
                // Standard output failed (a closed pipe): no other input is worth describing
                const std::lock_guard<std::mutex> lock(stopping);
                // An exception must not leave a thread's function, so it is kept here and thrown
                // again by RunInfo. If several workers fail to print, the last one stored is kept.
                stopped = std::current_exception();
                stop = true;
            }
        }
    };
    RunOnWorkers(static_cast<std::size_t>(jobs), request.inputs.size(), work);
    // Thrown on the calling thread after the workers have finished, so the caller sees the output
    // failure and not an exit code.
    if (stopped) {
        std::rethrow_exception(stopped);
    }
    return anyFailed ? kExitFailure : kExitSuccess;
}

}  // namespace hdri_lights

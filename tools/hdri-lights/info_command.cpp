#include "tools/hdri-lights/info_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "tools/hdri-lights/diagnostics.h"
#include "tools/hdri-lights/lights_json.h"
#include "tools/hdri-lights/output_files.h"
#include "tools/hdri-lights/source_image.h"
#include "tools/hdri-lights/tool_errors.h"
#include "workflow/extraction_run.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

struct PixelStatistics {
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    double mean = 0.0;
    std::size_t nFinite = 0;
    std::size_t nNonFinite = 0;  ///< a NaN or infinite luminance
    std::size_t nNegative = 0;   ///< a finite R, G or B below 0
};

PixelStatistics MeasurePixels(const ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    const int32_t channels = image.GetChannelCount();
    const float* pixels = image.GetPixelData();
    const std::size_t count = static_cast<std::size_t>(width) * height;
    PixelStatistics statistics;
    double sum = 0.0;
    for (std::size_t i = 0; i < count && pixels != nullptr; ++i) {
        const float* p = pixels + i * static_cast<std::size_t>(channels);
        if (p[0] < 0.0f || p[1] < 0.0f || p[2] < 0.0f) {
            ++statistics.nNegative;
        }
        // The component's own luminance, in single precision and in its order of additions
        const float luminance = (p[0] * 0.299f + p[1] * 0.587f) + p[2] * 0.114f;
        if (!std::isfinite(luminance)) {
            ++statistics.nNonFinite;
            continue;
        }
        statistics.minimum = std::min(statistics.minimum, luminance);
        statistics.maximum = std::max(statistics.maximum, luminance);
        sum += luminance;
        ++statistics.nFinite;
    }
    if (statistics.nFinite > 0) {
        statistics.mean = sum / static_cast<double>(statistics.nFinite);
    }
    return statistics;
}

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

std::string Plural(std::size_t count, const char* noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

struct Description {
    std::string source;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t format = 0;
    SourceFacts facts;
    PixelStatistics pixels;
    float mapMaximum = 0.0f;
};

Description Describe(const std::string& path) {
    const SourceImage loaded = LoadSourceImage(path);
    Description description;
    description.source = path;
    loaded.image->GetSize(description.width, description.height);
    description.channels = loaded.image->GetChannelCount();
    description.format = loaded.image->GetFormat();
    description.facts = loaded.facts;
    description.pixels = MeasurePixels(*loaded.image.get());

    // mapMaximum does not depend on how many lights are kept, so the defaults tell it
    Instance instance = zok_workflow::CreateInstance();
    OwnedResult result;
    try {
        zok_workflow::ExtractOnce(*instance, *loaded.image.get(), ZOKVisHDRILightParameters(), path,
                                  result);
    } catch (const zok_workflow::ExtractionError& e) {
        throw RunError(e.what());
    }
    description.mapMaximum = result.record.mapMaximum;
    return description;
}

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
        out += fmt::format("  luminance   min {}  max {}  mean {:.7g}\n",
                           FormatJsonNumber(p.minimum), FormatJsonNumber(p.maximum), p.mean);
    } else {
        out += "  luminance   no finite pixel\n";
    }
    if (p.nNonFinite > 0) {
        out += fmt::format("  non-finite  {} (NaN or infinite luminance, left out above)\n",
                           Plural(p.nNonFinite, "pixel"));
    }
    if (p.nNegative > 0) {
        out += fmt::format("  negative    {} (R, G or B below 0)\n", Plural(p.nNegative, "pixel"));
    }
    out += fmt::format("  mapMaximum  {} (default settings)\n",
                       std::isfinite(d.mapMaximum) ? FormatJsonNumber(d.mapMaximum) : "not finite");
    return out;
}

std::string AsJson(const Description& d) {
    const PixelStatistics& p = d.pixels;
    std::string out = "{\"source\": " + FormatJsonString(d.source);
    out += fmt::format(", \"width\": {}, \"height\": {}", d.width, d.height);
    out += ", \"format\": " + FormatJsonString(d.facts.format);
    out += ", \"pixelType\": " + FormatJsonString(d.facts.storedType);
    out += ", \"compression\": " +
           (d.facts.compression.empty() ? "null" : FormatJsonString(d.facts.compression));
    out += fmt::format(", \"channels\": {}", d.channels);
    out += ", \"luminance\": {\"min\": " +
           (p.nFinite > 0 ? FormatJsonNumber(p.minimum) : std::string("null")) +
           ", \"max\": " + (p.nFinite > 0 ? FormatJsonNumber(p.maximum) : std::string("null")) +
           ", \"mean\": " + (p.nFinite > 0 ? FormatJsonNumber(p.mean) : std::string("null")) + "}";
    out +=
        fmt::format(", \"nonFinitePixels\": {}, \"negativePixels\": {}", p.nNonFinite, p.nNegative);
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
    AddQuietFlag(*command, request.quiet);
    return command;
}

int RunInfo(const InfoRequest& request) {
    SetQuiet(request.quiet);
    int exitCode = kExitSuccess;
    bool first = true;
    for (const std::string& input : request.inputs) {
        Description description;
        try {
            description = Describe(input);
        } catch (const std::runtime_error& e) {
            // UsageError (no such file) or RunError: either way this input only
            std::fprintf(stderr, "hdri-lights: %s\n", e.what());
            exitCode = kExitFailure;
            continue;
        }
        if (const std::optional<zok_workflow::ImageWarning> aspect =
                zok_workflow::AspectWarning(input, description.width, description.height)) {
            PrintWarnings({*aspect});
        }
        WriteStandardOutput(request.json ? AsJson(description)
                                         : (first ? "" : "\n") + AsText(description));
        first = false;
    }
    return exitCode;
}

}  // namespace hdri_lights

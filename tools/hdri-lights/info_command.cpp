#include "tools/hdri-lights/info_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "tools/hdri-lights/lights_json.h"
#include "tools/hdri-lights/source_image.h"
#include "tools/hdri-lights/tool_errors.h"
#include "workflow/extraction_run.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

struct LuminanceStatistics {
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    double mean = 0.0;
    std::size_t nFinite = 0;
    std::size_t nNonFinite = 0;
};

LuminanceStatistics MeasureLuminance(const ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    const int32_t channels = image.GetChannelCount();
    const float* pixels = image.GetPixelData();
    const std::size_t count = static_cast<std::size_t>(width) * height;
    LuminanceStatistics statistics;
    double sum = 0.0;
    for (std::size_t i = 0; i < count && pixels != nullptr; ++i) {
        const float* p = pixels + i * static_cast<std::size_t>(channels);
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

const char* FormatName(int32_t format) {
    switch (format) {
        case ZOKPixelImage::kFormatRGBFloat:
            return "RGB 32-bit float";
        case ZOKPixelImage::kFormatRGBAFloat:
            return "RGBA 32-bit float";
        default:
            return "unknown";
    }
}

}  // namespace

CLI::App* AddInfoCommand(CLI::App& app, InfoRequest& request) {
    CLI::App* command =
        app.add_subcommand("info", "Print the size, format and brightness of one HDRI");
    command->add_option("INPUT", request.input, "OpenEXR, Radiance HDR (.hdr, .pic) or PFM file")
        ->type_name("FILE")
        ->required();
    return command;
}

int RunInfo(const InfoRequest& request) {
    const SourceImage loaded = LoadSourceImage(request.input);
    const ImageHandle& source = loaded.image;
    int32_t width = 0;
    int32_t height = 0;
    source->GetSize(width, height);
    const LuminanceStatistics luminance = MeasureLuminance(*source.get());

    // mapMaximum does not depend on how many lights are kept, so the defaults tell it
    Instance instance = zok_workflow::CreateInstance();
    OwnedResult result;
    try {
        zok_workflow::ExtractOnce(*instance, *source.get(), ZOKVisHDRILightParameters(),
                                  request.input, result);
    } catch (const zok_workflow::ExtractionError& e) {
        throw RunError(e.what());
    }

    std::string out = fmt::format("{}\n", request.input);
    out += fmt::format("  size        {} x {} pixels\n", width, height);
    out += fmt::format("  channels    {}\n", source->GetChannelCount());
    out += fmt::format("  format      {} ({})\n", source->GetFormat(),
                       FormatName(source->GetFormat()));
    if (luminance.nFinite > 0) {
        out += fmt::format("  luminance   min {}  max {}  mean {:.7g}\n",
                           FormatJsonNumber(luminance.minimum), FormatJsonNumber(luminance.maximum),
                           luminance.mean);
    } else {
        out += "  luminance   no finite pixel\n";
    }
    if (luminance.nNonFinite > 0) {
        out += fmt::format("  non-finite  {} pixel{} (NaN or infinite luminance, left out above)\n",
                           luminance.nNonFinite, luminance.nNonFinite == 1 ? "" : "s");
    }
    out += fmt::format("  mapMaximum  {} (default settings)\n",
                       FormatJsonNumber(result.record.mapMaximum));
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        throw RunError("standard output: write failed");
    }
    return kExitSuccess;
}

}  // namespace hdri_lights

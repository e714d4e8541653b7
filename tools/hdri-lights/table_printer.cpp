#include "tools/hdri-lights/table_printer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/ZOKMath.h"
#include "tools/hdri-lights/lights_json.h"

namespace hdri_lights {

namespace {

constexpr double kDegreesPerRadian = 180.0 / ZOKPI;

}  // namespace

double ElevationDegrees(const ZOKVisHDRILight& light) {
    const double z = std::clamp(static_cast<double>(light.direction.z), -1.0, 1.0);
    return std::asin(z) * kDegreesPerRadian;
}

double AzimuthDegrees(const ZOKVisHDRILight& light) {
    double degrees =
        std::atan2(static_cast<double>(light.direction.y), static_cast<double>(light.direction.x)) *
        kDegreesPerRadian;
    if (degrees < 0.0) {
        degrees += 360.0;
    }
    // A tiny negative angle wraps to 360 itself in double; keep the half-open range.
    return degrees >= 360.0 ? 0.0 : degrees;
}

std::string FormatLightsTable(std::string_view source, int32_t width, int32_t height,
                              const ZOKVisHDRILightResult& result) {
    const std::size_t count = result.lights.size();
    std::string out =
        fmt::format("{}: {} x {} pixels, map maximum {}, {} light{}\n", source, width, height,
                    FormatJsonNumber(result.mapMaximum), count, count == 1 ? "" : "s");
    if (count == 0) {
        return out;
    }
    out += fmt::format("{:>4}  {:>9}  {:>8}  {:^26}  {:^32}  {:>10}  {:>8}\n", "rank", "elevation",
                       "azimuth", "direction (x, y, z)", "colour (r, g, b)", "intensity", "pixels");
    int rank = 1;
    for (const ZOKVisHDRILight& light : result.lights) {
        out += fmt::format(
            "{:>4}  {:>9.2f}  {:>8.2f}  {:>8.4f} {:>8.4f} {:>8.4f}  {:>10.4g} {:>10.4g} "
            "{:>10.4g}  {:>10.4g}  {:>8}\n",
            rank++, ElevationDegrees(light), AzimuthDegrees(light), light.direction.x,
            light.direction.y, light.direction.z, light.colour.red, light.colour.green,
            light.colour.blue, light.intensity, light.pixelCount);
    }
    return out;
}

}  // namespace hdri_lights

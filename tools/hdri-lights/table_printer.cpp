#include "tools/hdri-lights/table_printer.h"

#include <fmt/format.h>

#include "scene/directions.h"
#include "tools/hdri-lights/lights_json.h"

namespace hdri_lights {

namespace {

zok::scene::Vector3 DirectionOf(const ZOKVisHDRILight& light) {
    return {light.direction.x, light.direction.y, light.direction.z};
}

}  // namespace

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
            rank++, zok::scene::ElevationDegrees(DirectionOf(light)),
            zok::scene::AzimuthDegrees(DirectionOf(light)), light.direction.x, light.direction.y,
            light.direction.z, light.colour.red, light.colour.green, light.colour.blue,
            light.intensity, light.pixelCount);
    }
    return out;
}

}  // namespace hdri_lights

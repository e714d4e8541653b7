#include "tools/hdri-lights/table_printer.h"

#include <fmt/format.h>

#include "files/lights_json.h"
#include "scene/directions.h"
#include "workflow/number_text.h"

namespace hdri_lights {

using zok_workflow::FixedText;
using zok_workflow::SignificantText;

std::string FormatLightsTable(std::string_view source, int32_t width, int32_t height,
                              const ZOKVisHDRILightResult& result,
                              const std::vector<zok::scene::LightQuantities>* wide) {
    const std::size_t count = result.lights.size();
    std::string out =
        fmt::format("{}: {} x {} pixels, map maximum {}, {} light{}\n", source, width, height,
                    FormatJsonNumber(result.mapMaximum), count, count == 1 ? "" : "s");
    if (count == 0) {
        return out;
    }
    out += fmt::format("{:>4}  {:>9}  {:>8}  {:^26}  {:^32}  {:>10}  {:>8}", "rank", "elevation",
                       "azimuth", "direction (x, y, z)", "colour (r, g, b)", "intensity", "pixels");
    if (wide != nullptr) {
        out += fmt::format("  {:^32}  {:>10}  {:>8}  {:>9}  {:>8}", "irradiance (r, g, b)",
                           "solid (sr)", "cone deg", "energy el", "energy az");
    }
    out += '\n';
    for (std::size_t index = 0; index < count; ++index) {
        const ZOKVisHDRILight& light = result.lights[index];
        const zok::scene::Vector3 direction = zok::scene::DirectionOf(light);
        out += fmt::format(
            "{:>4}  {:>9}  {:>8}  {:>8} {:>8} {:>8}  {:>10} {:>10} {:>10}  {:>10}  {:>8}",
            index + 1, FixedText(zok::scene::ElevationDegrees(direction), 2),
            FixedText(zok::scene::AzimuthDegrees(direction), 2), FixedText(light.direction.x, 4),
            FixedText(light.direction.y, 4), FixedText(light.direction.z, 4),
            SignificantText(light.colour.red, 4), SignificantText(light.colour.green, 4),
            SignificantText(light.colour.blue, 4), SignificantText(light.intensity, 4),
            light.pixelCount);
        if (wide != nullptr && index < wide->size()) {
            const zok::scene::LightQuantities& q = (*wide)[index];
            out += fmt::format("  {:>10} {:>10} {:>10}  {:>10}  {:>8}  {:>9}  {:>9}",
                               SignificantText(q.irradiance[0], 4),
                               SignificantText(q.irradiance[1], 4),
                               SignificantText(q.irradiance[2], 4),
                               SignificantText(q.solidAngle, 4), FixedText(q.coneHalfAngle, 3),
                               FixedText(zok::scene::ElevationDegrees(q.energyDirection), 2),
                               FixedText(zok::scene::AzimuthDegrees(q.energyDirection), 2));
        }
        out += '\n';
    }
    return out;
}

}  // namespace hdri_lights

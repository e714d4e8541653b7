/*
 * Builds the table as one string: a heading line, then, when there are lights, a line of column
 * titles and a row per light. Angles are worked out from each light's direction while its row is
 * formatted, and the optional quantities are matched to lights by index. Nothing is printed here;
 * the caller gets the text.
 */
#include "tools/hdri-lights/table_printer.h"

#include <fmt/format.h>

#include "scene/directions.h"
#include "tools/hdri-lights/lights_json.h"

namespace hdri_lights {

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
    // The centred titles span three numbers each: 26 is three columns of 8 plus two spaces, 32 is
    // three of 10 plus two. A width changed here has to change in the row format below as well.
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
            "{:>4}  {:>9.2f}  {:>8.2f}  {:>8.4f} {:>8.4f} {:>8.4f}  {:>10.4g} {:>10.4g} "
            "{:>10.4g}  {:>10.4g}  {:>8}",
            index + 1, zok::scene::ElevationDegrees(direction),
            zok::scene::AzimuthDegrees(direction), light.direction.x, light.direction.y,
            light.direction.z, light.colour.red, light.colour.green, light.colour.blue,
            light.intensity, light.pixelCount);
        // A list shorter than the lights leaves the later rows without these columns instead of
        // reading past its end.
        if (wide != nullptr && index < wide->size()) {
            const zok::scene::LightQuantities& q = (*wide)[index];
            out += fmt::format(
                "  {:>10.4g} {:>10.4g} {:>10.4g}  {:>10.4g}  {:>8.3f}  {:>9.2f}  {:>9.2f}",
                q.irradiance[0], q.irradiance[1], q.irradiance[2], q.solidAngle, q.coneHalfAngle,
                zok::scene::ElevationDegrees(q.energyDirection),
                zok::scene::AzimuthDegrees(q.energyDirection));
        }
        out += '\n';
    }
    return out;
}

}  // namespace hdri_lights

/*
 * Builds the lights table as one string: a summary line, then a heading and one row per light. The
 * heading and the rows have separate format strings whose column widths must agree, so a change to
 * one needs the same change in the other. `quantities` and `ranks` are matched to the lights by
 * index, and either may be shorter than the list, in which case the row falls back on the light
 * itself or its position.
 */
#include "tools/hdri-lights/table_printer.h"

#include <fmt/format.h>

#include "files/lights_json.h"
#include "scene/directions.h"
#include "workflow/number_text.h"

namespace hdri_lights {

std::string FormatLightsTable(std::string_view source, int32_t width, int32_t height,
                              const ZOKVisHDRILightResult& result,
                              const std::vector<zok::scene::LightQuantities>& quantities,
                              const std::vector<int32_t>& ranks, bool wide) {
    const std::size_t count = result.lights.size();
    std::string out =
        fmt::format("{}: {} x {} pixels, map maximum {}, {} light{}\n", source, width, height,
                    FormatJsonNumber(result.mapMaximum), count, count == 1 ? "" : "s");
    // Without lights the summary line, ending in "0 lights", is the whole output.
    if (count == 0) {
        return out;
    }
    // The grouped headings span three numbers and the two spaces between them: 3 * 8 + 2 = 26 for
    // the direction, 3 * 10 + 2 = 32 for the colour.
    out += fmt::format("{:>4}  {:>4}  {:>9}  {:>8}  {:^26}  {:^32}  {:>10}  {:>8}", "#", "rank",
                       "elevation", "azimuth", "direction (x, y, z)", "colour (r, g, b)",
                       "intensity", "pixels");
    if (wide) {
        out += fmt::format("  {:^32}  {:^32}  {:>10}  {:>8}  {:>8}  {:>9}  {:>9}",
                           "irradiance (r, g, b)", "facing it (r, g, b)", "solid (sr)", "cone deg",
                           "diam deg", "comp. el", "comp. az");
    }
    out += '\n';
    for (std::size_t index = 0; index < count; ++index) {
        const ZOKVisHDRILight& light = result.lights[index];
        // Where the light's energy is; the component's own direction can miss it
        const zok::scene::Vector3 direction = index < quantities.size()
                                                  ? quantities[index].energyDirection
                                                  : zok::scene::DirectionOf(light);
        // Without a rank the light's 1-based place stands in, so the first two columns show the
        // same number.
        const int32_t rank = index < ranks.size() ? ranks[index] : static_cast<int32_t>(index + 1);
        out += fmt::format(
            "{:>4}  {:>4}  {:>9.2f}  {:>8.2f}  {:>8.4f} {:>8.4f} {:>8.4f}  {:>10.4g} {:>10.4g} "
            "{:>10.4g}  {:>10.4g}  {:>8}",
            index + 1, rank, zok::scene::ElevationDegrees(direction),
            zok::scene::AzimuthDegrees(direction), direction.x, direction.y, direction.z,
            light.colour.red, light.colour.green, light.colour.blue, light.intensity,
            light.pixelCount);
        // The index check keeps the read below in bounds; a light without quantities gets a row
        // that ends after its pixel count, even under the wide heading.
        if (wide && index < quantities.size()) {
            const zok::scene::LightQuantities& q = quantities[index];
            // Printed last so that it can be compared with the energy direction at the start of
            // the row.
            const zok::scene::Vector3 own = zok::scene::DirectionOf(light);
            out += fmt::format(
                "  {:>10.4g} {:>10.4g} {:>10.4g}  {:>10.4g} {:>10.4g} {:>10.4g}  {:>10.4g}  "
                "{:>8.3f}  {:>8.3f}  {:>9.2f}  {:>9.2f}",
                q.irradiance[0], q.irradiance[1], q.irradiance[2], q.normalIrradiance[0],
                q.normalIrradiance[1], q.normalIrradiance[2], q.solidAngle, q.coneHalfAngle,
                q.angularDiameter, zok::scene::ElevationDegrees(own),
                zok::scene::AzimuthDegrees(own));
        }
        out += '\n';
    }
    return out;
}

}  // namespace hdri_lights

/*
 * Unpacks the regions kept by an extraction into one list of columns and rows per light, then
 * passes the lists to ComputeLightQuantities with the images and parameters. The regions are read
 * as they stand at the call, so the result, source and parameters passed along must belong to that
 * same run.
 */
#include "scene/light_pixels.h"

#include "scene/light_quantities.h"

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/light_region.h"
#include "core/packed_pixel.h"

namespace zok::scene {

std::vector<std::vector<PixelPosition>> LightPixelsOf(const ZOKIVisHDRILightProcessing& instance) {
    // Every instance the linked stages create is of this type.
    const auto& impl = static_cast<const ZOKVisHDRILightProcessingImpl&>(instance);
    std::vector<std::vector<PixelPosition>> lights;
    lights.reserve(impl.regions.size());
    for (const LightRegion* region : impl.regions) {
        std::vector<PixelPosition>& pixels = lights.emplace_back();
        // The list was added before this test, so a null region leaves an empty entry and later
        // lights keep their index.
        if (region == nullptr) {
            continue;
        }
        pixels.reserve(region->pixels.size());
        for (const PackedPixel position : region->pixels) {
            pixels.push_back({PackedColumn(position), PackedRow(position)});
        }
    }
    return lights;
}

std::vector<LightQuantities> LightQuantitiesOf(const ZOKIVisHDRILightProcessing& instance,
                                               const ZOKPixelImage& source,
                                               const ZOKVisHDRILightResult& result,
                                               const ZOKVisHDRILightParameters& parameters) {
    return ComputeLightQuantities(source, result, LightPixelsOf(instance), parameters);
}

}  // namespace zok::scene

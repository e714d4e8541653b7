/*
 * Recovers which pixels each kept light came from by casting the instance to its implementation
 * class and unpacking the pixel positions its regions hold, then passes them on with the image,
 * result and parameters to compute the quantities. Lists and lights are matched by index alone, so
 * the instance must still hold the extraction that gave `result`.
 */
#include "workflow/kept_light_quantities.h"

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/light_region.h"
#include "core/packed_pixel.h"
#include "workflow/workflow_errors.h"

namespace zok_workflow {

namespace {

/// Each kept region's pixels in the order region growing found them, which is the order the
/// sums run in.
std::vector<std::vector<zok::scene::PixelPosition>> KeptPixels(
    const ZOKVisHDRILightProcessingImpl& impl) {
    std::vector<std::vector<zok::scene::PixelPosition>> lights;
    lights.reserve(impl.regions.size());
    for (const LightRegion* region : impl.regions) {
        std::vector<zok::scene::PixelPosition>& pixels = lights.emplace_back();
        // The list is added before this test, so a null region leaves an empty list and later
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

}  // namespace

std::vector<std::vector<zok::scene::PixelPosition>> KeptLightPixels(
    const ZOKIVisHDRILightProcessing& instance) {
    // The pointer form of the cast gives null for another class instead of throwing std::bad_cast.
    const auto* impl = dynamic_cast<const ZOKVisHDRILightProcessingImpl*>(&instance);
    if (impl == nullptr) {
        throw ExtractionError("the lights' quantities need an instance of the linked component");
    }
    return KeptPixels(*impl);
}

std::vector<zok::scene::LightQuantities> KeptLightQuantities(
    const ZOKIVisHDRILightProcessing& instance, const ZOKPixelImage& input,
    const ZOKVisHDRILightResult& result, const ZOKVisHDRILightParameters& parameters) {
    return zok::scene::ComputeLightQuantities(input, result, KeptLightPixels(instance), parameters);
}

}  // namespace zok_workflow

// The raw detection map: one value per pixel of the reduced copy.
#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/huge_page_reserve.h"
#include "core/image_view.h"
#include "util/luminance.h"

namespace {

/// The largest of the three channels, by two comparisons; a NaN never wins a comparison.
float LargestChannel(float r, float g, float b) {
    const float v = r > g ? r : g;
    return v > b ? v : b;
}

}  // namespace

void ZOKVisHDRILightProcessingImpl::BuildDetectionMap(ZOKPixelImage* source,
                                                      ZOKPixelImage* reduced) {
    if (reduced == nullptr || source == nullptr) {
        return;
    }
    const ImageView view = ViewOfImage(reduced);
    const bool luminanceMap = mode == ZOKVisHDRILightParameters::kModeClamp;

    ReserveWithHugePages(
        rawMap, static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    for (int32_t y = 0; y < view.height; ++y) {
        for (int32_t x = 0; x < view.width; ++x) {
            const float* pixel = view.PixelAt(x, y);
            rawMap.push_back(luminanceMap ? Luminance(pixel[0], pixel[1], pixel[2])
                                          : LargestChannel(pixel[0], pixel[1], pixel[2]));
        }
    }
    mapWidth = view.width;
    mapHeight = view.height;
}

// The per-pixel colour query.
#include <algorithm>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "extraction/image_view.h"

namespace {

ZOKVisColorf ColourAt(const ImageView& view, int32_t x, int32_t y) {
    const float* pixel = view.PixelAt(x, y);
    return ZOKVisColorf(pixel[0], pixel[1], pixel[2], 1.0f);
}

}  // namespace

void ZOKVisHDRILightProcessingImpl::GetPixelColors(int32_t x, int32_t y, ZOKVisColorf& sourceColour,
                                                   ZOKVisColorf& processedColour) {
    if (sourceImage == nullptr) {
        return;
    }
    const ImageView source = ViewOfImage(sourceImage);
    // An image without pixels has no position to clamp into.
    if (source.width <= 0 || source.height <= 0) {
        return;
    }
    const int32_t cx = std::min(std::max(x, 0), source.width - 1);
    const int32_t cy = std::min(std::max(y, 0), source.height - 1);
    sourceColour = ColourAt(source, cx, cy);

    // Without a processed image (the copy could not be made) only the source colour is
    // written. The copy is full size, so the source's width indexes it.
    if (processedImage != nullptr) {
        ImageView processed = ViewOfImage(processedImage);
        processed.width = source.width;
        processedColour = ColourAt(processed, cx, cy);
    }
}

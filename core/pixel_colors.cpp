// The per-pixel colour query.
#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/image_view.h"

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
    const int32_t cx = source.ClampColumn(x);
    const int32_t cy = source.ClampRow(y);
    sourceColour = ColourAt(source, cx, cy);

    // Without a processed image (the copy could not be made) only the source colour is
    // written. The copy is full size, so the source's width indexes it.
    if (processedImage != nullptr) {
        ImageView processed = ViewOfImage(processedImage);
        processed.width = source.width;
        processedColour = ColourAt(processed, cx, cy);
    }
}

// Removal of one run of bright pixels from the processed image.
#include <algorithm>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/luminance.h"

void ZOKVisHDRILightProcessingImpl::ProcessRun(int32_t first, int32_t end, int32_t row,
                                               const ImageView& view, float runThreshold) {
    if (first >= end || (mode != 0 && mode != 1)) {
        return;
    }
    const int32_t y = std::min(std::max(row, 0), view.height - 1);
    for (int32_t x = first; x < end; ++x) {
        float* pixel = view.PixelAt(std::min(std::max(x, 0), view.width - 1), y);
        if (mode == 1) {
            pixel[0] = 0.0f;
            pixel[1] = 0.0f;
            pixel[2] = 0.0f;
            continue;
        }
        // Clamping keeps the ratios between the channels, so the hue survives; a pixel that
        // was bright only through its map cell keeps its value, and a NaN is never scaled.
        float r = pixel[0];
        float g = pixel[1];
        float b = pixel[2];
        const float luminance = Luminance(r, g, b);
        if (luminance > runThreshold) {
            const float scale = runThreshold / luminance;
            r *= scale;
            g *= scale;
            b *= scale;
        }
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
    }
}

// Removal of one run of bright pixels from the processed image.
#include <algorithm>
#include <cmath>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/image_view.h"
#include "util/luminance.h"

namespace {

/// Scales (r, g, b), whose luminance is above `target` (itself at least 0), down to luminance
/// `target`, keeping the ratios between the channels.
///
/// Read literally, the scale target / luminance would turn an infinite luminance into
/// inf x 0 = NaN channels; such a pixel is first replaced by the finite colour it tends to:
/// its infinite channels 1, the others 0. (Finite channels cannot overflow the sum: the
/// coefficients add up to 1, and even three FLT_MAX channels give a finite luminance.)
void ClampToLuminance(float& r, float& g, float& b, float luminance, float target) {
    if (std::isinf(luminance)) {
        r = std::isinf(r) ? 1.0f : 0.0f;
        g = std::isinf(g) ? 1.0f : 0.0f;
        b = std::isinf(b) ? 1.0f : 0.0f;
        luminance = Luminance(r, g, b);
    }
    const float scale = target / luminance;
    r *= scale;
    g *= scale;
    b *= scale;
}

}  // namespace

void ZOKVisHDRILightProcessingImpl::ProcessRun(int32_t first, int32_t end, int32_t row,
                                               const ImageView& view, float runThreshold) {
    if (first >= end || (mode != ZOKVisHDRILightParameters::kModeClamp &&
                         mode != ZOKVisHDRILightParameters::kModeBlackOut)) {
        return;
    }
    // A negative threshold would make the scale negative and flip the pixels' sign (or divide
    // a black pixel's zero luminance): clamping never goes below luminance 0.
    const float target = runThreshold < 0.0f ? 0.0f : runThreshold;
    const int32_t y = view.ClampRow(row);
    for (int32_t x = first; x < end; ++x) {
        float* pixel = view.PixelAt(view.ClampColumn(x), y);
        if (mode == ZOKVisHDRILightParameters::kModeBlackOut) {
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
        if (luminance > runThreshold && luminance > target) {
            ClampToLuminance(r, g, b, luminance, target);
        }
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
    }
}

/*
 * Counts, measures and repairs NaN and infinite colour values in an image. The first two functions
 * only read, and the repair works on a new copy. Pixels are interleaved floats, stepped by the
 * channel count, and each needs at least three channels.
 */
#include "workflow/non_finite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zok_workflow {

uint64_t CountNonFinitePixels(const ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    const float* pixels = image.GetPixelData();
    const std::size_t channels = static_cast<std::size_t>(image.GetChannelCount());
    // Widened before the multiplication, because the product of two large 32-bit sizes could
    // overflow.
    const std::size_t nPixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    uint64_t count = 0;
    for (std::size_t i = 0; i < nPixels && pixels != nullptr; ++i) {
        const float* p = pixels + i * channels;
        // A pixel counts once, however many of its three values are bad.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            ++count;
        }
    }
    return count;
}

LargestValues FindLargestValues(const ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    const float* pixels = image.GetPixelData();
    const std::size_t channels = static_cast<std::size_t>(image.GetChannelCount());
    const std::size_t nPixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    LargestValues values;
    for (std::size_t i = 0; i < nPixels && pixels != nullptr; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            const float value = pixels[i * channels + k];
            if (std::isfinite(value)) {
                // The search starts at 0, so an image without a positive finite value reports 0.
                values.largestFinite = std::max(values.largestFinite, value);
            } else if (value > 0.0f) {
                values.positiveInfinity = true;
            }
        }
    }
    return values;
}

ImageHandle RepairedCopy(const ZOKPixelImage& image, float largest) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    ImageHandle copy(ZOKPixelImage::Create(width, height, image.GetFormat()));
    const float* from = image.GetPixelData();
    float* to = copy ? copy->GetPixelData() : nullptr;
    if (from == nullptr || to == nullptr) {
        return copy;
    }
    const std::size_t channels = static_cast<std::size_t>(image.GetChannelCount());
    const std::size_t nValues =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels;
    std::memcpy(to, from, nValues * sizeof(float));
    for (std::size_t i = 0; i < nValues; ++i) {
        // Remainder 3 is the fourth channel: indices 3, 7, 11 with four channels, none with three.
        // Its values stay as copied, even non-finite ones.
        if (i % channels == 3 || std::isfinite(to[i])) {
            continue;
        }
        // A comparison with NaN is false, so NaN takes the 0 branch together with -inf.
        to[i] = to[i] > 0.0f ? largest : 0.0f;
    }
    return copy;
}

}  // namespace zok_workflow

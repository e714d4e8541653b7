/*
 * Measures and removes negative colour values through one walk over the pixels, which hands a
 * visitor the offset of each pixel's first channel and its row weight. Counting and repair share
 * the same test for a negative, so a repaired image counts zero. The copying repair duplicates
 * every channel first and then repairs the copy in place, leaving its source untouched. The walk
 * takes pixels to be tightly packed floats with at least three channels.
 */
#include "workflow/negative_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>

namespace zok_workflow {

namespace {

/// Calls visit(offset of the pixel's R, weight of its row) for every pixel, the weight the
/// cosine of the row's latitude (the solid angle up to a constant).
template <typename Visit>
void ForEachColourValue(const ZOKPixelImage& image, Visit visit) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    const float* pixels = image.GetPixelData();
    if (pixels == nullptr) {
        return;
    }
    const std::size_t channels = static_cast<std::size_t>(image.GetChannelCount());
    for (int32_t y = 0; y < height; ++y) {
        // The half puts the latitude at the row's centre. With height 4, row 0 lies at 67.5
        // degrees and weighs about 0.383, row 1 at 22.5 degrees and about 0.924.
        const double weight = std::cos(std::numbers::pi * (0.5 - (y + 0.5) / height));
        for (int32_t x = 0; x < width; ++x) {
            // Widened before multiplying, so the offset cannot overflow 32 bits on a large image.
            visit((static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)) *
                      channels,
                  weight);
        }
    }
}

// Negative zero is not below 0.0f, so it is neither counted nor rewritten.
bool FiniteNegative(float value) {
    return value < 0.0f && value > -std::numeric_limits<float>::infinity();
}

}  // namespace

NegativePixels CountNegativePixels(const ZOKPixelImage& image) {
    NegativePixels found;
    const float* pixels = image.GetPixelData();
    double negative = 0.0;
    double positive = 0.0;
    ForEachColourValue(image, [&](std::size_t at, double weight) {
        bool any = false;
        for (std::size_t k = 0; k < 3; ++k) {
            // A NaN compares false; -inf is not finite and is the non-finite repair's to handle.
            const float value = pixels[at + k];
            if (FiniteNegative(value)) {
                any = true;
                found.mostNegative = std::min(found.mostNegative, value);
                negative -= static_cast<double>(value) * weight;
            } else if (value > 0.0f && value < std::numeric_limits<float>::infinity()) {
                positive += static_cast<double>(value) * weight;
            }
        }
        // A pixel counts once, however many of its channels are negative.
        found.count += any ? 1 : 0;
    });
    // Without positive light the ratio has no divisor, so any negative light gives 1 and none
    // gives 0. The share may exceed 1: -3 and +1 in one row give 3.
    found.energyShare = positive > 0.0 ? negative / positive : (negative > 0.0 ? 1.0 : 0.0);
    return found;
}

void SetNegativesToZero(ZOKPixelImage& image) {
    float* pixels = image.GetPixelData();
    ForEachColourValue(image, [&](std::size_t at, double) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (FiniteNegative(pixels[at + k])) {
                pixels[at + k] = 0.0f;
            }
        }
    });
}

ImageHandle WithoutNegatives(const ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    ImageHandle copy(ZOKPixelImage::Create(width, height, image.GetFormat()));
    // Leaves before the copy below, which must not be given a null pointer.
    if (!copy || copy->GetPixelData() == nullptr || image.GetPixelData() == nullptr) {
        return copy;
    }
    const std::size_t nValues = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                static_cast<std::size_t>(image.GetChannelCount());
    std::memcpy(copy->GetPixelData(), image.GetPixelData(), nValues * sizeof(float));
    SetNegativesToZero(*copy.get());
    return copy;
}

}  // namespace zok_workflow

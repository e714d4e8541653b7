// Pixels with a negative R, G or B: counting them, and the repair that --repair-negative asks
// for. Real HDRIs hold a few (a camera's noise, a merge's ringing beside a sun); a renderer
// that reads the processed image and the lights reads them as light taken away, which no
// light gives back, so a split with them renders unlike its source.
#pragma once

#include <cstdint>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "workflow/component_handles.h"

namespace zok_workflow {

struct NegativePixels {
    uint64_t count = 0;         ///< pixels with a finite R, G or B below 0
    float mostNegative = 0.0f;  ///< the lowest such value (0 when there is none)
    /// Σ |min(0, c)|·dω over their channels, over Σ max(0, c)·dω of the whole image (dω the
    /// pixel's solid angle): how much of the light they take away.
    double energyShare = 0.0;
};

/// The share of the image's energy from which negative pixels are warned of: below it a
/// renderer shows no difference (a split's render is compared within 0.5 % of its mean).
inline constexpr double kNegativeShareWarned = 1e-4;

/// The negative pixels of `image` (alpha is not read; NaN and infinities are not counted).
NegativePixels CountNegativePixels(const ZOKPixelImage& image);

/// Sets every finite R, G and B below 0 of `image` to 0.
void SetNegativesToZero(ZOKPixelImage& image);

/// A copy of `image` (same format, alpha included) with its negatives set to 0. Null when no
/// memory can be had.
ImageHandle WithoutNegatives(const ZOKPixelImage& image);

}  // namespace zok_workflow

// Pixels with a NaN or an infinite R, G or B: counting them, and the repair that
// --repair-non-finite asks for.
#pragma once

#include <cstdint>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "workflow/component_handles.h"

namespace zok_workflow {

/// The number of pixels of `image` whose R, G or B is NaN or infinite (alpha is not read).
uint64_t CountNonFinitePixels(const ZOKPixelImage& image);

/// The largest finite R, G or B value of `image`, and whether any R, G or B is +inf.
struct LargestValues {
    float largestFinite = 0.0f;
    bool positiveInfinity = false;
};
LargestValues FindLargestValues(const ZOKPixelImage& image);

/// A copy of `image` (same format, alpha included) with every non-finite R, G and B replaced:
/// NaN and -inf by 0, +inf by `largest` (the largest finite value of the type the pixels were
/// stored in). Null when no memory can be had.
ImageHandle RepairedCopy(const ZOKPixelImage& image, float largest);

}  // namespace zok_workflow

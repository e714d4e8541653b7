// The contour of a candidate area (private to the component).
#pragma once

#include <cstdint>
#include <vector>

#include "core/packed_pixel.h"

/// Square-tracing walk around the candidate area of `seed` (see core/candidate_mask.h). The
/// contour receives the seed and every candidate position stood on, once per visit.
void TraceContour(const std::vector<uint8_t>& mask, int32_t width, int32_t height, PackedPixel seed,
                  std::vector<PackedPixel>& contour);

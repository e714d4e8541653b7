// Region growing from a seed (private to the component).
#pragma once

#include <vector>

#include "core/packed_pixel.h"

/// Mean position of a contour: each half summed in double in list order, divided by the count
/// and truncated toward zero. 0 for an empty list.
PackedPixel ContourCentroid(const std::vector<PackedPixel>& contour);

// One connected bright region of the candidate mask (private to the component).
#pragma once

#include <cstdint>
#include <vector>

#include "core/packed_pixel.h"

struct LightRegion {
    /// Pixels collected into the region, each once; equals pixels.size().
    int32_t pixelCount = 0;
    /// Mean row and column of the region's contour as walked.
    PackedPixel centroid = 0;
    /// R, G, B: sum of (source - processed) x row weight.
    float removedEnergy[3] = {0.0f, 0.0f, 0.0f};
    /// Sum of the luminance of each pixel's weighted removed energy.
    double removedLuminance = 0.0;
    /// Sum of the weighted source luminance.
    double sourceLuminance = 0.0;
    /// The region's pixels in the order they were collected.
    std::vector<PackedPixel> pixels;
};

/*
 * Fills the row weights at the start of ScanBrightPixels, flat or by solid angle.
 */
#include "extraction/row_weights.h"

#include <cmath>

#include "platform/ZOKMath.h"

void ComputeRowWeights(std::vector<float>& rowWeights, int32_t width, int32_t height,
                       bool solidAngleWeighting) {
    rowWeights.resize(static_cast<std::size_t>(height > 0 ? height : 0));
    if (!solidAngleWeighting) {
        std::fill(rowWeights.begin(), rowWeights.end(), 1.0f);
        return;
    }
    // For a 4 x 2 image k is about 2.467, and both rows (t = 0.25 and 0.75) get about 1.745.
    const double k = (ZOKPI * ZOKPI * 2.0) / (static_cast<double>(height) * width);
    for (int32_t y = 0; y < height; ++y) {
        const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        rowWeights[y] = static_cast<float>(std::sin(static_cast<double>(t) * ZOKPI) * k);
    }
}

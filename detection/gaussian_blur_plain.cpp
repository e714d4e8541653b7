// The scalar forms of the blur: each weight computed at its sample, and the weights computed
// once per blur.
#include <algorithm>

#include "detection/blur_window.h"
#include "detection/gaussian_blur.h"

// With sigma 5 the radius is 13, so each output value evaluates 27 x 27 = 729 exponentials. The
// source must be a separate vector from the destination, because later windows still read
// positions already written.
void GaussianBlurPlain(const std::vector<float>& source, std::vector<float>& destination,
                       const BlurSettings& settings) {
    const int32_t radius = BlurRadius(settings.sigma);
    const int32_t width = settings.width;
    const int32_t height = settings.height;
    destination.resize(source.size());

    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float sum = 0.0f;
            float total = 0.0f;
            for (int32_t j = y - radius; j <= y + radius; ++j) {
                for (int32_t i = x - radius; i <= x + radius; ++i) {
                    // The distance uses the unclamped position: at x = 0, i = -3 reads column 0
                    // but is weighted for squared distance 9.
                    const int32_t squaredDistance = (i - x) * (i - x) + (j - y) * (j - y);
                    const float weight = BlurWeight(squaredDistance, settings.sigma);
                    // Samples beyond the edge count here too, so the total is the same at every
                    // position, which lets the other form compute it once.
                    total += weight;
                    const int32_t row = std::min(height - 1, std::max(j, 0));
                    const int32_t column = std::min(width - 1, std::max(i, 0));
                    sum += weight * source[static_cast<std::size_t>(row) * width + column];
                }
            }
            destination[static_cast<std::size_t>(y) * width + x] = sum / total;
        }
    }
}

void GaussianBlurWeightsOnce(const std::vector<float>& source, std::vector<float>& destination,
                             const BlurSettings& settings) {
    const BlurWindow window = MakeBlurWindow(settings.sigma);
    const int32_t radius = window.radius;
    const int32_t width = settings.width;
    const int32_t height = settings.height;
    destination.resize(source.size());

    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float sum = 0.0f;
            // The table pointer restarts for each output value and advances once per sample, so
            // the loops must visit the full window in table order; skipping an outside sample
            // would shift every later weight.
            const float* weight = window.weights.data();
            for (int32_t j = y - radius; j <= y + radius; ++j) {
                // The row depends only on j, so it is clamped once per window row.
                const float* sourceRow =
                    source.data() +
                    static_cast<std::size_t>(std::min(height - 1, std::max(j, 0))) * width;
                for (int32_t i = x - radius; i <= x + radius; ++i) {
                    sum += *weight++ * sourceRow[std::min(width - 1, std::max(i, 0))];
                }
            }
            destination[static_cast<std::size_t>(y) * width + x] = sum / window.total;
        }
    }
}

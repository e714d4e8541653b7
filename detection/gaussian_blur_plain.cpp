// The blur read literally: each weight computed at its sample.
#include <algorithm>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "detection/blur_window.h"
#include "detection/gaussian_blur.h"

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
                    const int32_t squaredDistance = (i - x) * (i - x) + (j - y) * (j - y);
                    const float weight = BlurWeight(squaredDistance, settings.sigma);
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

// The blur with its weights computed once. Each weight depends only on the sample's offset,
// and every output value adds the same weights in the same order, so the weight table and
// the normalising total are shared by all outputs without changing a bit.
#include <algorithm>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "detection/blur_window.h"
#include "detection/gaussian_blur.h"

void GaussianBlurFast(const std::vector<float>& source, std::vector<float>& destination,
                      const BlurSettings& settings) {
    const int32_t radius = BlurRadius(settings.sigma);
    const int32_t width = settings.width;
    const int32_t height = settings.height;
    const int32_t span = 2 * radius + 1;
    destination.resize(source.size());

    // Weights of the window, row by row, and their total in the order they are added.
    std::vector<float> weights(static_cast<std::size_t>(span) * span);
    float total = 0.0f;
    for (int32_t dj = -radius; dj <= radius; ++dj) {
        for (int32_t di = -radius; di <= radius; ++di) {
            const float weight = BlurWeight(di * di + dj * dj, settings.sigma);
            weights[static_cast<std::size_t>(dj + radius) * span + (di + radius)] = weight;
            total += weight;
        }
    }

    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float sum = 0.0f;
            const float* weight = weights.data();
            for (int32_t j = y - radius; j <= y + radius; ++j) {
                const float* sourceRow =
                    source.data() +
                    static_cast<std::size_t>(std::min(height - 1, std::max(j, 0))) * width;
                for (int32_t i = x - radius; i <= x + radius; ++i) {
                    sum += *weight++ * sourceRow[std::min(width - 1, std::max(i, 0))];
                }
            }
            destination[static_cast<std::size_t>(y) * width + x] = sum / total;
        }
    }
}

void ZOKVisHDRILightProcessingImpl::GaussianBlur(const std::vector<float>& source,
                                                 std::vector<float>& destination,
                                                 const BlurSettings& settings) {
    GaussianBlurSimd(source, destination, settings);
}

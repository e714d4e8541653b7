// The scalar forms of the dilation: every sample tested against the map's bounds.
#include <algorithm>

#include "detection/dilation.h"

namespace {

/// One destination value, with every sample tested against the map's bounds.
float DilatedValue(const float* source, int32_t width, int32_t height, int32_t x, int32_t y) {
    // Starting from 0 keeps dilated values non-negative; a NaN sample never wins.
    float maximum = 0.0f;
    for (const DilationOffset offset : kDilationElement) {
        const int32_t row = y + offset.row;
        const int32_t column = x + offset.column;
        if (row < 0 || row >= height || column < 0 || column >= width) {
            continue;
        }
        const float value = source[static_cast<std::size_t>(row) * width + column];
        if (value > maximum) {
            maximum = value;
        }
    }
    return maximum;
}

}  // namespace

void DilatePassPlain(const std::vector<float>& source, std::vector<float>& destination,
                     int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            destination[static_cast<std::size_t>(y) * width + x] =
                DilatedValue(source.data(), width, height, x, y);
        }
    }
}

void DilateFramePlain(const float* source, float* destination, int32_t width, int32_t height) {
    auto dilateChecked = [&](int32_t x, int32_t y) {
        destination[static_cast<std::size_t>(y) * width + x] =
            DilatedValue(source, width, height, x, y);
    };
    for (int32_t y = 0; y < height; ++y) {
        if (y < 2 || y >= height - 2) {
            for (int32_t x = 0; x < width; ++x) {
                dilateChecked(x, y);
            }
            continue;
        }
        for (int32_t x = 0; x < std::min(2, width); ++x) {
            dilateChecked(x, y);
        }
        for (int32_t x = std::max(2, width - 2); x < width; ++x) {
            dilateChecked(x, y);
        }
    }
}

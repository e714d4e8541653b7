// Grey dilation of the detection map with a fixed 5 x 5 element.
#include <algorithm>
#include <utility>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "detection/dilation.h"

namespace {

/// Entry (r, c) stands for the offset (r - 2) rows and (c - 2) columns. Three rows reach two
/// columns sideways; only the centre column reaches two rows up and down.
constexpr int32_t kDilationElement[5][5] = {
    {0, 0, 1, 0, 0},  //
    {1, 1, 1, 1, 1},  //
    {1, 1, 1, 1, 1},  //
    {1, 1, 1, 1, 1},  //
    {0, 0, 1, 0, 0},
};

/// One destination value, with every sample tested against the map's bounds.
float DilatedValue(const float* source, int32_t width, int32_t height, int32_t x, int32_t y) {
    // Starting from 0 keeps dilated values non-negative; a NaN sample never wins.
    float maximum = 0.0f;
    for (int32_t r = 0; r < 5; ++r) {
        for (int32_t c = 0; c < 5; ++c) {
            const int32_t row = y + r - 2;
            const int32_t column = x + c - 2;
            if (kDilationElement[r][c] != 1 || row < 0 || row >= height || column < 0 ||
                column >= width) {
                continue;
            }
            const float value = source[static_cast<std::size_t>(row) * width + column];
            if (value > maximum) {
                maximum = value;
            }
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

void ZOKVisHDRILightProcessingImpl::DilateMap(std::vector<float>& map, int32_t width,
                                              int32_t height) {
    // Two buffers, allocated once and exchanged between passes: each pass reads the output
    // of the one before it.
    std::vector<float> input = map;
    std::vector<float> output(static_cast<std::size_t>(width) * height, 0.0f);
    for (int32_t pass = 0; pass < dilationPasses; ++pass) {
        DilatePass(input, output, width, height);
        std::swap(input, output);
    }
    map.swap(input);
}

void ZOKVisHDRILightProcessingImpl::DilatePass(const std::vector<float>& source,
                                               std::vector<float>& destination, int32_t width,
                                               int32_t height) {
    // Inside, the element never leaves the map and the bounds tests go; only the frame two
    // values wide along the edges keeps them.
    DilateInteriorSimd(source.data(), destination.data(), width, height);
    auto dilateChecked = [&](int32_t x, int32_t y) {
        destination[static_cast<std::size_t>(y) * width + x] =
            DilatedValue(source.data(), width, height, x, y);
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

// Non-owning view of an image's pixels (private to the component).
#pragma once

#include <cstddef>
#include <cstdint>

struct ImageView {
    float* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 3;

    /// Index of the first float (red) of the pixel in column x, row y.
    std::size_t PixelOffset(int32_t x, int32_t y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               static_cast<std::size_t>(channels);
    }
};

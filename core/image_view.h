// Non-owning view of an image's pixels (private to the component).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/ZOKPixelImage.h"

struct ImageView {
    float* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    /// Floats per pixel: 4 for format 11, else 3.
    int32_t channels = 3;

    /// Index of the first float (red) of the pixel in column x, row y, in 64 bits.
    std::size_t PixelOffset(int32_t x, int32_t y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               static_cast<std::size_t>(channels);
    }
    float* PixelAt(int32_t x, int32_t y) const { return data + PixelOffset(x, y); }

    /// Column x moved to the nearest column of the image: min(max(x, 0), width - 1).
    int32_t ClampColumn(int32_t x) const { return std::min(std::max(x, 0), width - 1); }
    /// Row y moved to the nearest row of the image: min(max(y, 0), height - 1).
    int32_t ClampRow(int32_t y) const { return std::min(std::max(y, 0), height - 1); }
};

/// The view of an image at its own size.
inline ImageView ViewOfImage(ZOKPixelImage* image) {
    ImageView view;
    image->GetSize(view.width, view.height);
    view.data = image->GetPixelData();
    view.channels = image->GetFormat() == ZOKPixelImage::kFormatRGBAFloat ? 4 : 3;
    return view;
}

// The pictures the page shows, as the server hands them out: RGB floats at most 2048 pixels
// wide, and the mask of the pixels an extraction changed, on the same grid.
//
// Wire format (`/api/image`, `/api/areas`): width and height as little-endian unsigned 32-bit
// integers, then the samples row by row from the top: for an image three little-endian
// 32-bit floats (R, G, B) per pixel, for a mask one byte per pixel (1 changed, 0 not).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"

namespace hdri_lights::viewer {

/// The widest picture the server sends; wider sources are box-filtered down to it.
inline constexpr int32_t kLargestSentWidth = 2048;

struct FloatImage {
    int32_t width = 0;
    int32_t height = 0;
    /// R, G, B of pixel (x, y) at (y * width + x) * 3.
    std::vector<float> rgb;
};

/// The size a picture of `width` x `height` is sent at: at most kLargestSentWidth wide, the
/// height scaled alike (at least 1 when the source has rows).
void SentSize(int32_t width, int32_t height, int32_t& sentWidth, int32_t& sentHeight);

/// `image` at its sent size, box-filtered by the library's own resize (an exact copy when it
/// is narrow enough), its alpha dropped. Throws std::runtime_error when the library cannot resize
/// it.
FloatImage SentImage(const ZOKPixelImage& image);

/// `minuend` - `subtrahend`, pixel by pixel (both of one size).
FloatImage Difference(const FloatImage& minuend, const FloatImage& subtrahend);

/// On the sent grid of `source`: 1 where any pixel of the cell's block has R, G or B bits
/// that differ between `source` and `processed` (of the same size), else 0. The blocks are
/// those of the box filter.
std::vector<uint8_t> ChangedCells(const ZOKPixelImage& source, const ZOKPixelImage& processed);

/// ChangedCells in its plain form: each cell's block looked up on its own, on one thread. The
/// oracle of the fast form's test and the baseline of its benchmark.
std::vector<uint8_t> ChangedCellsPlain(const ZOKPixelImage& source, const ZOKPixelImage& processed);

/// The wire form of an image.
std::string EncodeImage(const FloatImage& image);
/// The wire form of a mask of `width` x `height` cells.
std::string EncodeMask(const std::vector<uint8_t>& cells, int32_t width, int32_t height);

}  // namespace hdri_lights::viewer

// The picture a preview is drawn on, 8-bit RGB with clipping at its edges, and the marks drawn
// on it: a light's cross and its rank number.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hdri_lights {

struct Rgb8 {
    uint8_t r, g, b;
};

inline constexpr Rgb8 kBlack = {0, 0, 0};

/// Pixels row by row from the top, three bytes each; what falls outside is dropped.
class Canvas {
public:
    Canvas(int32_t width, int32_t height)
        : width_(width),
          height_(height),
          pixels_(static_cast<std::size_t>(width) * height * 3, 0) {}

    void Set(int32_t x, int32_t y, Rgb8 colour, float opacity = 1.0f) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return;
        }
        uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
        const uint8_t channels[3] = {colour.r, colour.g, colour.b};
        for (int k = 0; k < 3; ++k) {
            p[k] = static_cast<uint8_t>(std::lround(p[k] + (channels[k] - p[k]) * opacity));
        }
    }
    void FillRect(int32_t x0, int32_t y0, int32_t w, int32_t h, Rgb8 colour) {
        for (int32_t y = y0; y < y0 + h; ++y) {
            for (int32_t x = x0; x < x0 + w; ++x) {
                Set(x, y, colour);
            }
        }
    }
    std::vector<uint8_t>& Pixels() { return pixels_; }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};

/// A cross centred on (x, y), `arm` pixels each way and `thickness` wide, black-edged so that
/// it shows on bright and dark skies alike.
void DrawMarker(Canvas& canvas, int32_t x, int32_t y, int32_t arm, int32_t thickness, Rgb8 colour);

/// `number` in the digit font, `scale` canvas pixels per font pixel, black-edged, its top left
/// corner at (x, y).
void DrawNumber(Canvas& canvas, int32_t x, int32_t y, int number, int32_t scale, Rgb8 colour);

}  // namespace hdri_lights

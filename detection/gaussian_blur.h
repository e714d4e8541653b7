// Normalised Gaussian blur of a detection map (private to the component).
//
// Destination value (x, y) = sum / total over the (2R + 1)^2 window, R = ceil(sigma * 2.57),
// with w = expf(-d / a) / b for d = (i - x)^2 + (j - y)^2, a = 2 sigma^2, b = 2 pi sigma^2,
// samples clamped to the nearest edge. Both sums run window row by window row, each row left
// to right, in single precision: that order is part of the result.
#pragma once

#include <cstdint>
#include <vector>

/// The width of the detection map's blur, in map pixels.
inline constexpr float kDetectionBlurSigma = 5.0f;

/// Settings of one Gaussian blur, in this order.
struct BlurSettings {
    float sigma;
    int32_t width;
    int32_t height;
};

/// The plain form: every weight computed where it is used. Kept as the oracle that the
/// other forms are held against.
void GaussianBlurPlain(const std::vector<float>& source, std::vector<float>& destination,
                       const BlurSettings& settings);

/// The same bits, with the weights computed once per blur (see MakeBlurWindow).
void GaussianBlurWeightsOnce(const std::vector<float>& source, std::vector<float>& destination,
                             const BlurSettings& settings);

/// The same bits again, with rows padded by replication instead of clamped, and SIMD across
/// output values on the widest instruction set the processor has.
void GaussianBlurSimd(const std::vector<float>& source, std::vector<float>& destination,
                      const BlurSettings& settings);

/// Tiles of the map that the blur can leave out: kBlurTileRows rows of kBlurTileColumns
/// values, row by row from the top left; the last tiles of a row or column may be cut short.
inline constexpr int32_t kBlurTileRows = 4;
inline constexpr int32_t kBlurTileColumns = 64;

inline int32_t BlurTilesAlong(int32_t width) {
    return (width + kBlurTileColumns - 1) / kBlurTileColumns;
}
inline int32_t BlurTileRowsDown(int32_t height) {
    return (height + kBlurTileRows - 1) / kBlurTileRows;
}

/// The SIMD form's values of the tiles flagged non-zero in `tiles` (one byte per tile, see
/// above), written into `destination`, which already holds the source's number of values;
/// the values of the other tiles are left as they are.
void GaussianBlurSimdTiles(const std::vector<float>& source, std::vector<float>& destination,
                           const BlurSettings& settings, const std::vector<uint8_t>& tiles);

/// The instruction set GaussianBlurSimd runs on in this process ("AVX2", "SSE4", ...).
const char* GaussianBlurSimdTarget();

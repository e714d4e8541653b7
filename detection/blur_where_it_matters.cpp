#include "detection/blur_where_it_matters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "detection/blur_window.h"

namespace {

constexpr double kRelativeSlack = 0x1p-12;
constexpr double kAbsoluteSlack = 0x1p-120;
/// The bound holds for windows of at most this many samples.
constexpr int32_t kMostWindowSamples = 1024;
/// Above this share of tiles the whole map is blurred: checking costs more than it saves.
constexpr double kMostShare = 0.5;

constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

/// For every tile, a bound that no value its blur gives, except a NaN, exceeds: the largest
/// sample of the windows of its values, with the slack of the rounding. NaN where the windows
/// hold no number but −∞ and NaNs, which no test passes.
std::vector<double> TileBounds(const std::vector<float>& source, int32_t width, int32_t height,
                               int32_t radius) {
    const int32_t tilesAcross = BlurTilesAlong(width);
    const int32_t tilesDown = BlurTileRowsDown(height);

    // The largest sample of each row under each tile's window columns
    std::vector<float> rowLargest(static_cast<std::size_t>(height) * tilesAcross);
    for (int32_t y = 0; y < height; ++y) {
        const float* row = source.data() + static_cast<std::size_t>(y) * width;
        for (int32_t tile = 0; tile < tilesAcross; ++tile) {
            const int32_t first = std::max(0, tile * kBlurTileColumns - radius);
            const int32_t end = std::min(width, (tile + 1) * kBlurTileColumns + radius);
            float largest = kMinusInfinity;
            for (int32_t x = first; x < end; ++x) {
                largest = row[x] > largest ? row[x] : largest;
            }
            rowLargest[static_cast<std::size_t>(y) * tilesAcross + tile] = largest;
        }
    }

    // Down each tile's window rows
    std::vector<double> bounds(static_cast<std::size_t>(tilesDown) * tilesAcross);
    for (int32_t tileRow = 0; tileRow < tilesDown; ++tileRow) {
        const int32_t first = std::max(0, tileRow * kBlurTileRows - radius);
        const int32_t end = std::min(height, (tileRow + 1) * kBlurTileRows + radius);
        for (int32_t tile = 0; tile < tilesAcross; ++tile) {
            float largest = kMinusInfinity;
            for (int32_t y = first; y < end; ++y) {
                const float value = rowLargest[static_cast<std::size_t>(y) * tilesAcross + tile];
                largest = value > largest ? value : largest;
            }
            const auto m = static_cast<double>(largest);
            bounds[static_cast<std::size_t>(tileRow) * tilesAcross + tile] =
                m + std::fabs(m) * kRelativeSlack + kAbsoluteSlack;
        }
    }
    return bounds;
}

}  // namespace

double BlurWhereItMatters(const std::vector<float>& source, std::vector<float>& destination,
                          const BlurSettings& settings, float threshold, bool dilated) {
    const int32_t width = settings.width;
    const int32_t height = settings.height;
    const int32_t span = 2 * BlurRadius(settings.sigma) + 1;
    if (width <= 0 || height <= 0 || span * span > kMostWindowSamples) {
        GaussianBlurSimd(source, destination, settings);
        return 1.0;
    }
    const std::vector<double> bounds =
        TileBounds(source, width, height, BlurRadius(settings.sigma));
    const std::size_t tileCount = bounds.size();
    const auto mostTiles = static_cast<std::size_t>(kMostShare * static_cast<double>(tileCount));

    // Tiles that can hold a value above the threshold, and the first value's
    std::vector<uint8_t> tiles(tileCount, 0);
    std::size_t blurred = 0;
    for (std::size_t tile = 0; tile < tileCount; ++tile) {
        if (tile == 0 || !(bounds[tile] <= static_cast<double>(threshold))) {
            tiles[tile] = 1;
            ++blurred;
        }
    }
    if (blurred > mostTiles) {
        GaussianBlurSimd(source, destination, settings);
        return 1.0;
    }
    destination.assign(source.size(), kMinusInfinity);
    GaussianBlurSimdTiles(source, destination, settings, tiles);

    // Tiles that can hold the maximum: the largest value found so far, and 0 below a dilation
    float largest = dilated ? 0.0f : kMinusInfinity;
    for (const float value : destination) {
        largest = value > largest ? value : largest;
    }
    std::vector<uint8_t> more(tileCount, 0);
    std::size_t moreCount = 0;
    for (std::size_t tile = 0; tile < tileCount; ++tile) {
        if (tiles[tile] == 0 && !(bounds[tile] <= static_cast<double>(largest))) {
            more[tile] = 1;
            ++moreCount;
        }
    }
    if (blurred + moreCount > mostTiles) {
        for (std::size_t tile = 0; tile < tileCount; ++tile) {
            more[tile] = tiles[tile] == 0 ? 1 : 0;
        }
        moreCount = tileCount - blurred;
    }
    if (moreCount > 0) {
        GaussianBlurSimdTiles(source, destination, settings, more);
    }
    return static_cast<double>(blurred + moreCount) / static_cast<double>(tileCount);
}

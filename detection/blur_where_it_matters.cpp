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

/// The largest number among `count` floats from `values`, NaNs left out; −∞ for none. Eight
/// running maxima side by side keep the comparisons out of one another's way.
float LargestOf(const float* values, int32_t count) {
    constexpr int32_t kLanes = 8;
    float lanes[kLanes];
    std::fill(lanes, lanes + kLanes, kMinusInfinity);
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int32_t k = 0; k < kLanes; ++k) {
            lanes[k] = values[i + k] > lanes[k] ? values[i + k] : lanes[k];
        }
    }
    for (; i < count; ++i) {
        lanes[0] = values[i] > lanes[0] ? values[i] : lanes[0];
    }
    float largest = kMinusInfinity;
    for (const float lane : lanes) {
        largest = lane > largest ? lane : largest;
    }
    return largest;
}

/// For every tile, a bound that no value its blur gives, except a NaN, exceeds: the largest
/// sample of the windows of its values, with the slack of the rounding. NaN where the windows
/// hold no number but −∞ and NaNs, which no test passes. The windows of a tile reach `radius`
/// values beyond it, no further than the next tile on either side while the radius is below
/// a tile's width; the bound takes those whole tiles, which only loosens it.
std::vector<double> TileBounds(const std::vector<float>& source, int32_t width, int32_t height,
                               int32_t radius) {
    const int32_t tilesAcross = BlurTilesAlong(width);
    const int32_t tilesDown = BlurTileRowsDown(height);

    // The largest sample of each row in each tile's columns, then with its neighbours'
    std::vector<float> rowLargest(static_cast<std::size_t>(height) * tilesAcross);
    std::vector<float> ownColumns(static_cast<std::size_t>(tilesAcross));
    for (int32_t y = 0; y < height; ++y) {
        const float* row = source.data() + static_cast<std::size_t>(y) * width;
        for (int32_t tile = 0; tile < tilesAcross; ++tile) {
            const int32_t first = tile * kBlurTileColumns;
            ownColumns[tile] = LargestOf(row + first, std::min(kBlurTileColumns, width - first));
        }
        float* largest = rowLargest.data() + static_cast<std::size_t>(y) * tilesAcross;
        for (int32_t tile = 0; tile < tilesAcross; ++tile) {
            float value = ownColumns[tile];
            for (const int32_t neighbour : {tile - 1, tile + 1}) {
                if (neighbour >= 0 && neighbour < tilesAcross) {
                    value = ownColumns[neighbour] > value ? ownColumns[neighbour] : value;
                }
            }
            largest[tile] = value;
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

/// The largest number the flagged tiles of `map` hold, NaNs left out, and at least `least`.
float LargestInTiles(const std::vector<float>& map, int32_t width, int32_t height,
                     const std::vector<uint8_t>& tiles, float least) {
    const int32_t tilesAcross = BlurTilesAlong(width);
    float largest = least;
    for (int32_t y = 0; y < height; ++y) {
        const float* row = map.data() + static_cast<std::size_t>(y) * width;
        const uint8_t* flags =
            tiles.data() + static_cast<std::size_t>(y / kBlurTileRows) * tilesAcross;
        for (int32_t tile = 0; tile < tilesAcross; ++tile) {
            if (flags[tile] != 0) {
                const int32_t first = tile * kBlurTileColumns;
                const float value =
                    LargestOf(row + first, std::min(kBlurTileColumns, width - first));
                largest = value > largest ? value : largest;
            }
        }
    }
    return largest;
}

}  // namespace

double BlurWhereItMatters(const std::vector<float>& source, std::vector<float>& destination,
                          const BlurSettings& settings, float threshold, bool dilated) {
    const int32_t width = settings.width;
    const int32_t height = settings.height;
    const int32_t span = 2 * BlurRadius(settings.sigma) + 1;
    if (width <= 0 || height <= 0 || span * span > kMostWindowSamples ||
        BlurRadius(settings.sigma) > kBlurTileColumns) {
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
    const float largest =
        LargestInTiles(destination, width, height, tiles, dilated ? 0.0f : kMinusInfinity);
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

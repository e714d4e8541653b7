#include "viewer/server/float_image.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include "workflow/component_handles.h"

namespace hdri_lights::viewer {

static_assert(std::endian::native == std::endian::little,
              "the wire format is little-endian and written straight from memory");

namespace {

/// The first source index of block `cell` of `nCells` over `nSource` (the box filter's).
int64_t BlockStart(int64_t cell, int64_t nCells, int64_t nSource) {
    return cell * nSource / nCells;
}

int64_t BlockEnd(int64_t cell, int64_t nCells, int64_t nSource) {
    return std::max((cell + 1) * nSource / nCells, BlockStart(cell, nCells, nSource) + 1);
}

void AppendSize(std::string& out, int32_t width, int32_t height) {
    const uint32_t size[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    out.append(reinterpret_cast<const char*>(size), sizeof(size));
}

}  // namespace

void SentSize(int32_t width, int32_t height, int32_t& sentWidth, int32_t& sentHeight) {
    if (width <= kLargestSentWidth) {
        sentWidth = width;
        sentHeight = height;
        return;
    }
    sentWidth = kLargestSentWidth;
    const int64_t scaled = (static_cast<int64_t>(height) * kLargestSentWidth + width / 2) / width;
    sentHeight = static_cast<int32_t>(std::max<int64_t>(scaled, height > 0 ? 1 : 0));
}

FloatImage SentImage(const ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    FloatImage sent;
    SentSize(width, height, sent.width, sent.height);
    const zok_workflow::ImageHandle resized(image.CreateResized(sent.width, sent.height, 1));
    if (!resized) {
        throw std::runtime_error("cannot resize the image for the viewer");
    }
    const int32_t channels = resized->GetChannelCount();
    const float* pixels = resized->GetPixelData();
    const std::size_t count = static_cast<std::size_t>(sent.width) * sent.height;
    sent.rgb.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&sent.rgb[i * 3], pixels + i * channels, 3 * sizeof(float));
    }
    return sent;
}

FloatImage Difference(const FloatImage& minuend, const FloatImage& subtrahend) {
    FloatImage difference = minuend;
    for (std::size_t i = 0; i < difference.rgb.size() && i < subtrahend.rgb.size(); ++i) {
        difference.rgb[i] -= subtrahend.rgb[i];
    }
    return difference;
}

std::vector<uint8_t> ChangedCells(const ZOKPixelImage& source, const ZOKPixelImage& processed) {
    int32_t width = 0;
    int32_t height = 0;
    source.GetSize(width, height);
    int32_t cellsWide = 0;
    int32_t cellsHigh = 0;
    SentSize(width, height, cellsWide, cellsHigh);
    std::vector<uint8_t> cells(static_cast<std::size_t>(cellsWide) * cellsHigh, 0);
    const int64_t sourceChannels = source.GetChannelCount();
    const int64_t processedChannels = processed.GetChannelCount();
    const float* sourcePixels = source.GetPixelData();
    const float* processedPixels = processed.GetPixelData();
    if (sourcePixels == nullptr || processedPixels == nullptr) {
        return cells;
    }
    // Bits, not values: a clamped or blacked-out pixel always differs, a NaN never does.
    for (int64_t cellY = 0; cellY < cellsHigh; ++cellY) {
        for (int64_t y = BlockStart(cellY, cellsHigh, height);
             y < BlockEnd(cellY, cellsHigh, height); ++y) {
            for (int64_t cellX = 0; cellX < cellsWide; ++cellX) {
                uint8_t& cell = cells[static_cast<std::size_t>(cellY * cellsWide + cellX)];
                for (int64_t x = BlockStart(cellX, cellsWide, width);
                     cell == 0 && x < BlockEnd(cellX, cellsWide, width); ++x) {
                    const int64_t pixel = y * width + x;
                    cell = std::memcmp(sourcePixels + pixel * sourceChannels,
                                       processedPixels + pixel * processedChannels,
                                       3 * sizeof(float)) != 0;
                }
            }
        }
    }
    return cells;
}

std::string EncodeImage(const FloatImage& image) {
    std::string out;
    out.reserve(8 + image.rgb.size() * sizeof(float));
    AppendSize(out, image.width, image.height);
    out.append(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size() * sizeof(float));
    return out;
}

std::string EncodeMask(const std::vector<uint8_t>& cells, int32_t width, int32_t height) {
    std::string out;
    out.reserve(8 + cells.size());
    AppendSize(out, width, height);
    out.append(reinterpret_cast<const char*>(cells.data()), cells.size());
    return out;
}

}  // namespace hdri_lights::viewer

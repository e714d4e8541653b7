/*
 * Prepares images and change masks for the viewer and encodes them as bytes. SentSize fixes the
 * reduced size, and SentImage and the ChangedCells functions both take it from there, so a mask
 * has one cell for each pixel of the sent image. Each cell stands for a block of source pixels
 * whose bounds come from BlockStart and BlockEnd. The encoders put the size in front of the raw
 * data.
 */
#include "viewer/server/float_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "workflow/component_handles.h"

namespace hdri_lights::viewer {

static_assert(std::endian::native == std::endian::little,
              "the wire format is little-endian and written straight from memory");

namespace {

// Fewer pixels than this are compared on the calling thread alone.
constexpr int64_t kPixelsPerBand = int64_t{1} << 21;

/// The first source index of block `cell` of `nCells` over `nSource` (the box filter's).
int64_t BlockStart(int64_t cell, int64_t nCells, int64_t nSource) {
    // With 10 source pixels in 4 cells the starts are 0, 2, 5 and 7, so neighbouring blocks meet
    // without a gap. The product is taken before the division to keep the fraction, in 64 bits so
    // that it does not overflow.
    return cell * nSource / nCells;
}

int64_t BlockEnd(int64_t cell, int64_t nCells, int64_t nSource) {
    // A block holds at least one pixel: cell 0 of 4 over 2 pixels would end at 2 / 4 = 0, where it
    // starts, and ends at 1 instead.
    return std::max((cell + 1) * nSource / nCells, BlockStart(cell, nCells, nSource) + 1);
}

// Adds eight bytes, the width first, which is the 8 that both encoders reserve for.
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
    // Adding half the width rounds to the nearest row. Were the limit 1000, a 3000 x 1700 image
    // would give (1700000 + 1500) / 3000 = 567 rows, from 566.67.
    const int64_t scaled = (static_cast<int64_t>(height) * kLargestSentWidth + width / 2) / width;
    // A very wide, low image could round to no rows at all; it keeps one unless it had none to
    // begin with.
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
        // The stride is the image's own channel count, while only the first three floats are kept,
        // so an alpha channel is dropped. The image must have at least three channels.
        std::memcpy(&sent.rgb[i * 3], pixels + i * channels, 3 * sizeof(float));
    }
    return sent;
}

FloatImage Difference(const FloatImage& minuend, const FloatImage& subtrahend) {
    // The result has the minuend's size, and its values may be negative. Should the sizes differ,
    // the floats past the end of the shorter one stay as they are in the minuend.
    FloatImage difference = minuend;
    for (std::size_t i = 0; i < difference.rgb.size() && i < subtrahend.rgb.size(); ++i) {
        difference.rgb[i] -= subtrahend.rgb[i];
    }
    return difference;
}

// Gives 1 for each cell whose block holds a changed pixel, else 0. Both images must have the
// source's width and height, since its size is used to index the two; their channel counts may
// differ, and only the first three channels are compared.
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
    // Without pixels on either side there is nothing to compare, and the mask reports no change.
    if (sourcePixels == nullptr || processedPixels == nullptr) {
        return cells;
    }
    // The columns of each cell, once (they are the same on every row)
    std::vector<int64_t> columnStart(static_cast<std::size_t>(cellsWide));
    std::vector<int64_t> columnEnd(static_cast<std::size_t>(cellsWide));
    for (int64_t cellX = 0; cellX < cellsWide; ++cellX) {
        columnStart[cellX] = BlockStart(cellX, cellsWide, width);
        columnEnd[cellX] = BlockEnd(cellX, cellsWide, width);
    }

    // Bits, not values: a clamped or blacked-out pixel always differs, a NaN never does.
    // Bands of cell rows go to threads of their own: at 8K this reads 800 MB.
    const auto markBand = [&](int64_t firstCellRow, int64_t endCellRow) {
        for (int64_t cellY = firstCellRow; cellY < endCellRow; ++cellY) {
            uint8_t* cellRow = cells.data() + cellY * cellsWide;
            for (int64_t y = BlockStart(cellY, cellsHigh, height);
                 y < BlockEnd(cellY, cellsHigh, height); ++y) {
                const float* sourceRow = sourcePixels + y * width * sourceChannels;
                const float* processedRow = processedPixels + y * width * processedChannels;
                for (int64_t cellX = 0; cellX < cellsWide; ++cellX) {
                    // The test on the cell ends the scan at its first changed pixel, and skips the
                    // cell on the block's remaining rows.
                    for (int64_t x = columnStart[cellX];
                         cellRow[cellX] == 0 && x < columnEnd[cellX]; ++x) {
                        cellRow[cellX] = std::memcmp(sourceRow + x * sourceChannels,
                                                     processedRow + x * processedChannels,
                                                     3 * sizeof(float)) != 0;
                    }
                }
            }
        }
    };
    // One band per 2^21 pixels: 8192 x 4096 gives 16, or fewer on a machine with fewer hardware
    // threads. hardware_concurrency may return 0, and the inner max then keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow.
    const int64_t nBands =
        std::clamp<int64_t>(static_cast<int64_t>(width) * height / kPixelsPerBand, 1,
                            std::max<int64_t>(1, std::thread::hardware_concurrency()));
    std::vector<std::thread> bands;
    // Each band starts where the one before it ends: 10 cell rows in 4 bands split at 2, 5 and 7.
    // No two threads write the same cell, so the mask needs no lock.
    for (int64_t band = 1; band < nBands; ++band) {
        bands.emplace_back(markBand, band * cellsHigh / nBands, (band + 1) * cellsHigh / nBands);
    }
    // The calling thread takes band 0 itself, then joins the others before the mask they write
    // into is returned.
    markBand(0, cellsHigh / nBands);
    for (std::thread& thread : bands) {
        thread.join();
    }
    return cells;
}

// Computes the mask of ChangedCells with direct loops on the calling thread. Block bounds and the
// three-float comparison are the same, so the two must agree byte for byte; a change to the rule
// in one belongs in the other too.
std::vector<uint8_t> ChangedCellsPlain(const ZOKPixelImage& source,
                                       const ZOKPixelImage& processed) {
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
    for (int64_t cellY = 0; cellY < cellsHigh; ++cellY) {
        for (int64_t cellX = 0; cellX < cellsWide; ++cellX) {
            uint8_t& cell = cells[static_cast<std::size_t>(cellY * cellsWide + cellX)];
            for (int64_t y = BlockStart(cellY, cellsHigh, height);
                 y < BlockEnd(cellY, cellsHigh, height); ++y) {
                for (int64_t x = BlockStart(cellX, cellsWide, width);
                     x < BlockEnd(cellX, cellsWide, width); ++x) {
                    const int64_t pixel = y * width + x;
                    // The comparison yields 0 or 1, so the cell stays 1 once a pixel of its block
                    // has differed.
                    cell |= std::memcmp(sourcePixels + pixel * sourceChannels,
                                        processedPixels + pixel * processedChannels,
                                        3 * sizeof(float)) != 0;
                }
            }
        }
    }
    return cells;
}

// The floats follow the size without padding, row by row: a 2 x 1 image takes 8 + 6 * 4 = 32
// bytes.
std::string EncodeImage(const FloatImage& image) {
    std::string out;
    out.reserve(8 + image.rgb.size() * sizeof(float));
    AppendSize(out, image.width, image.height);
    out.append(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size() * sizeof(float));
    return out;
}

// `width` and `height` must be the cell counts SentSize gave, because the mask itself is a flat
// list and its length is not checked against them.
std::string EncodeMask(const std::vector<uint8_t>& cells, int32_t width, int32_t height) {
    std::string out;
    out.reserve(8 + cells.size());
    AppendSize(out, width, height);
    out.append(reinterpret_cast<const char*>(cells.data()), cells.size());
    return out;
}

}  // namespace hdri_lights::viewer

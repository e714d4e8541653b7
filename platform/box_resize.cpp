// CreateResized: the box filter.
//
// Destination pixel (x, y) is the mean of source columns x0 … x1 − 1 and rows y0 … y1 − 1 with
// x0 = x·W / w and x1 = max((x + 1)·W / w, x0 + 1), likewise for rows. Each channel is summed
// in double from +0.0 in row-major order over the block and divided once by the pixel count.
//
// The source is read in one pass, row by row: the sums of a whole destination row of blocks
// grow together while their source rows stream past. Every block still receives its pixels in
// row-major order, so the sums, and hence the results, are those of the plain definition.
// Where every column block is equally wide (the width divides the source's), as in the
// reduced copy of a detection map, a SIMD kernel adds each source row to the sums at the
// speed of memory, with the same additions in the same order.
//
// On the library's threads (ZOKPixelImage::SetThreadCount) each thread takes a band of
// destination rows, or of bytes for the copy at the source's own size. A destination row is
// the same sums and divisions whichever thread computes it, so the bits do not change.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ZOKPixelImage.h"
#include "platform/box_resize_rows.h"
#include "platform/pixel_storage.h"
#include "platform/pixel_threads.h"

namespace {

/// Half-open range of source rows or columns that one destination row or column averages.
struct Block {
    int64_t first;
    int64_t end;
};

std::vector<Block> BlocksAlong(int64_t sourceSize, int64_t destinationSize) {
    std::vector<Block> blocks(static_cast<std::size_t>(destinationSize));
    for (int64_t i = 0; i < destinationSize; ++i) {
        const int64_t first = i * sourceSize / destinationSize;
        const int64_t end = std::max((i + 1) * sourceSize / destinationSize, first + 1);
        blocks[static_cast<std::size_t>(i)] = {first, end};
    }
    return blocks;
}

/// The box filter where every column block is `factor` pixels wide, with the sums of each
/// channel side by side so that the kernel runs across blocks.
/// Destination rows `firstRow` … `endRow` − 1 of it; `sums` holds width x channels doubles.
void EvenBlockFilter(const float* source, int32_t sourceWidth, const std::vector<Block>& rows,
                     int32_t channels, float* destination, int32_t width, int32_t firstRow,
                     int32_t endRow, std::vector<double>& sums) {
    const int32_t factor = sourceWidth / width;
    const std::size_t sourceRowFloats = static_cast<std::size_t>(sourceWidth) * channels;

    for (int32_t y = firstRow; y < endRow; ++y) {
        std::fill(sums.begin(), sums.end(), +0.0);
        const Block rowBlock = rows[static_cast<std::size_t>(y)];
        zok_platform::AddRowsToEvenBlocks(
            source + static_cast<std::size_t>(rowBlock.first) * sourceRowFloats, sourceRowFloats,
            rowBlock.end - rowBlock.first, channels, factor, width, sums.data());
        float* destinationRow =
            destination + static_cast<std::size_t>(y) * width * static_cast<std::size_t>(channels);
        const double count = static_cast<double>(int64_t{factor} * (rowBlock.end - rowBlock.first));
        zok_platform::FinishEvenBlocks(sums.data(), channels, width, count, destinationRow);
    }
}

/// Destination rows `firstRow` … `endRow` − 1 of the box filter for any block widths; `sums`
/// holds width x kChannels doubles.
template <int kChannels>
void BoxFilter(const float* source, int32_t sourceWidth, const std::vector<Block>& columns,
               const std::vector<Block>& rows, float* destination, int32_t width, int32_t firstRow,
               int32_t endRow, std::vector<double>& sums) {
    const std::size_t sourceRowFloats = static_cast<std::size_t>(sourceWidth) * kChannels;
    const std::size_t rowFloats = static_cast<std::size_t>(width) * kChannels;

    for (int32_t y = firstRow; y < endRow; ++y) {
        // Sums of this row of blocks, over their source rows in order
        std::fill(sums.begin(), sums.end(), +0.0);
        const Block rowBlock = rows[static_cast<std::size_t>(y)];
        for (int64_t row = rowBlock.first; row < rowBlock.end; ++row) {
            const float* sourceRow = source + static_cast<std::size_t>(row) * sourceRowFloats;
            for (int32_t x = 0; x < width; ++x) {
                double* sum = sums.data() + static_cast<std::size_t>(x) * kChannels;
                const Block columnBlock = columns[static_cast<std::size_t>(x)];
                for (int64_t column = columnBlock.first; column < columnBlock.end; ++column) {
                    const float* pixel = sourceRow + static_cast<std::size_t>(column) * kChannels;
                    for (int k = 0; k < kChannels; ++k) {
                        sum[k] += static_cast<double>(pixel[k]);
                    }
                }
            }
        }

        // Means, rounded once to float
        float* destinationRow = destination + static_cast<std::size_t>(y) * rowFloats;
        const int64_t blockRows = rowBlock.end - rowBlock.first;
        for (int32_t x = 0; x < width; ++x) {
            const Block columnBlock = columns[static_cast<std::size_t>(x)];
            const double count =
                static_cast<double>((columnBlock.end - columnBlock.first) * blockRows);
            const std::size_t offset = static_cast<std::size_t>(x) * kChannels;
            for (int k = 0; k < kChannels; ++k) {
                destinationRow[offset + k] = static_cast<float>(sums[offset + k] / count);
            }
        }
    }
}

/// The copy at the source's own size, a band of bytes per thread.
void CopyInBands(const float* source, float* destination, std::size_t count) {
    const std::size_t bytes = count * sizeof(float);
    const std::size_t bands = zok_platform::BandCountFor(bytes);
    zok_platform::RunBands(bands, [&](std::size_t band) {
        const zok_platform::BandRange range = zok_platform::BandOf(bytes, bands, band);
        std::memcpy(reinterpret_cast<unsigned char*>(destination) + range.first,
                    reinterpret_cast<const unsigned char*>(source) + range.first,
                    range.end - range.first);
    });
}

/// The box filter from `source` (sourceWidth x sourceHeight pixels) into `destination` (width x
/// height), a band of destination rows per thread. Throws std::bad_alloc.
void FilterInBands(const float* source, int32_t sourceWidth, int32_t sourceHeight, int32_t channels,
                   float* destination, int32_t width, int32_t height) {
    const std::vector<Block> columns = BlocksAlong(sourceWidth, width);
    const std::vector<Block> rows = BlocksAlong(sourceHeight, height);
    const bool evenBlocks =
        sourceWidth % width == 0 && zok_platform::HasEvenBlockKernel(sourceWidth / width);
    const std::size_t sourceBytes = static_cast<std::size_t>(sourceWidth) *
                                    static_cast<std::size_t>(sourceHeight) * channels *
                                    sizeof(float);
    const std::size_t bands =
        std::min(zok_platform::BandCountFor(sourceBytes), static_cast<std::size_t>(height));
    // Each band's sums are its own, allocated here so that no thread has to report a failure.
    std::vector<std::vector<double>> sums(
        bands, std::vector<double>(static_cast<std::size_t>(width) * channels));
    zok_platform::RunBands(bands, [&](std::size_t band) {
        const zok_platform::BandRange range =
            zok_platform::BandOf(static_cast<std::size_t>(height), bands, band);
        const auto firstRow = static_cast<int32_t>(range.first);
        const auto endRow = static_cast<int32_t>(range.end);
        if (evenBlocks) {
            EvenBlockFilter(source, sourceWidth, rows, channels, destination, width, firstRow,
                            endRow, sums[band]);
        } else if (channels == 4) {
            BoxFilter<4>(source, sourceWidth, columns, rows, destination, width, firstRow, endRow,
                         sums[band]);
        } else {
            BoxFilter<3>(source, sourceWidth, columns, rows, destination, width, firstRow, endRow,
                         sums[band]);
        }
    });
}

}  // namespace

ZOKPixelImage* ZOKPixelImage::CreateResized(int32_t width, int32_t height, int32_t filter) const {
    if (width < 0 || height < 0 || filter != 1) {
        return nullptr;
    }
    const int32_t channels = GetChannelCount();
    const std::size_t count = zok_platform::PixelFloatCount(width, height, channels);
    if (count != 0 && (width_ == 0 || height_ == 0)) {
        // An empty source has no pixels to average.
        return nullptr;
    }
    zok_platform::PixelBuffer pixels(count, false);
    if (pixels.size() != count) {
        return nullptr;
    }

    if (width == width_ && height == height_) {
        // Bit for bit: the sign of a zero and the payload of a NaN survive.
        if (count != 0) {
            CopyInBands(pixels_, pixels.data(), count);
        }
    } else if (count != 0) {
        try {
            FilterInBands(pixels_, width_, height_, channels, pixels.data(), width, height);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    ZOKPixelImage* image = new (std::nothrow) ZOKPixelImage(width, height, format_, pixels.data());
    if (image != nullptr) {
        pixels.release();
    }
    return image;
}

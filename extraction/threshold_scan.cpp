// The threshold scan: weights, processed copy, runs of bright pixels and the candidate mask.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/candidate_mask.h"
#include "core/huge_page_reserve.h"
#include "core/image_view.h"
#include "core/luminance.h"
#include "extraction/row_weights.h"

namespace {

/// The map cell, along one axis, holding the centre of full-resolution pixel `position`:
/// ((position + 0.5) / size) * mapSize in single precision, truncated, and clamped into the
/// map, which float rounding could otherwise overshoot at the last pixel.
int32_t MapCell(int32_t position, int32_t size, int32_t mapSize) {
    const float scaled = ((static_cast<float>(position) + 0.5f) / static_cast<float>(size)) *
                         static_cast<float>(mapSize);
    return std::min(std::max(static_cast<int32_t>(scaled), 0), mapSize - 1);
}

}  // namespace

int32_t ZOKVisHDRILightProcessingImpl::ScanBrightPixels(ZOKVisHDRILightResult& result) {
    if (sourceImage == nullptr) {
        std::cerr << "Invalid image!" << std::endl;
        return E_FAIL;
    }
    int32_t width = 0;
    int32_t height = 0;
    sourceImage->GetSize(width, height);

    ComputeRowWeights(rowWeights, width, height, solidAngleWeighting != 0);

    processedImage = sourceImage->CreateResized(width, height, 1);
    if (processedImage == nullptr) {
        return E_FAIL;
    }
    ImageView view = ViewOfImage(processedImage);
    view.width = width;
    view.height = height;

    const std::size_t pixelCount =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    ReserveWithHugePages(candidateMask, pixelCount);
    candidateMask.assign(pixelCount, kNotCandidate);

    // Without a detection map every pixel is judged by its own luminance alone.
    const bool haveMap =
        !filteredMap.empty() && filteredMap.size() == static_cast<std::size_t>(mapWidth) *
                                                          static_cast<std::size_t>(mapHeight);
    std::vector<int32_t> columnCells;
    if (haveMap) {
        columnCells.resize(static_cast<std::size_t>(width));
        for (int32_t x = 0; x < width; ++x) {
            columnCells[x] = MapCell(x, width, mapWidth);
        }
    }

    // Runs. Every run processed so far lies left of the current pixel or in an earlier row,
    // so the scan always tests values of the unprocessed copy.
    for (int32_t y = 0; y < height; ++y) {
        const float* mapRow =
            haveMap ? filteredMap.data() +
                          static_cast<std::size_t>(MapCell(y, height, mapHeight)) * mapWidth
                    : nullptr;
        uint8_t* maskRow = candidateMask.data() + static_cast<std::size_t>(y) * width;
        const float* pixel = view.PixelAt(0, y);
        int32_t runFirst = -1;
        for (int32_t x = 0; x < width; ++x, pixel += view.channels) {
            const bool bright = (mapRow != nullptr && mapRow[columnCells[x]] > threshold) ||
                                Luminance(pixel[0], pixel[1], pixel[2]) > threshold;
            if (bright) {
                if (runFirst < 0) {
                    runFirst = x;
                }
            } else if (runFirst >= 0) {
                ProcessRun(runFirst, x, y, view, threshold);
                std::memset(maskRow + runFirst, kCandidate, static_cast<std::size_t>(x - runFirst));
                runFirst = -1;
            }
        }
        if (runFirst >= 0) {
            ProcessRun(runFirst, width, y, view, threshold);
            std::memset(maskRow + runFirst, kCandidate, static_cast<std::size_t>(width - runFirst));
        }
    }

    processedImage->AddReference();
    result.processedImage = processedImage;
    BuildLights(result);
    return 0;
}

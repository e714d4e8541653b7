// The threshold scan: weights, processed copy, runs of bright pixels and the candidate mask.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/candidate_mask.h"
#include "core/huge_page_reserve.h"
#include "core/image_view.h"
#include "extraction/candidate_row.h"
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
    candidateMask.resize(pixelCount);

    // Without a detection map every pixel is judged by its own luminance alone.
    const bool haveMap =
        !filteredMap.empty() && filteredMap.size() == static_cast<std::size_t>(mapWidth) *
                                                          static_cast<std::size_t>(mapHeight);
    std::vector<int32_t> columnCells;
    // Whether each cell of the current map row is above the threshold, and the same for each
    // column's cell: 255 or 0.
    std::vector<uint8_t> cellBright;
    std::vector<uint8_t> mapBright;
    int32_t mapBrightRow = -1;
    if (haveMap) {
        columnCells.resize(static_cast<std::size_t>(width));
        for (int32_t x = 0; x < width; ++x) {
            columnCells[x] = MapCell(x, width, mapWidth);
        }
        cellBright.resize(static_cast<std::size_t>(mapWidth));
        mapBright.resize(static_cast<std::size_t>(width));
    }

    // Runs. The candidate bytes of a whole row are judged before any of its runs is
    // processed, and every run processed so far lies in an earlier row, so the scan always
    // tests values of the unprocessed copy.
    for (int32_t y = 0; y < height; ++y) {
        if (haveMap) {
            const int32_t mapRowIndex = MapCell(y, height, mapHeight);
            if (mapRowIndex != mapBrightRow) {
                const float* mapRow =
                    filteredMap.data() + static_cast<std::size_t>(mapRowIndex) * mapWidth;
                for (int32_t cell = 0; cell < mapWidth; ++cell) {
                    cellBright[cell] = mapRow[cell] > threshold ? 255 : 0;
                }
                for (int32_t x = 0; x < width; ++x) {
                    mapBright[x] = cellBright[columnCells[x]];
                }
                mapBrightRow = mapRowIndex;
            }
        }
        uint8_t* maskRow = candidateMask.data() + static_cast<std::size_t>(y) * width;
        MarkCandidateRowSimd(view.PixelAt(0, y), view.channels, width,
                             haveMap ? mapBright.data() : nullptr, threshold, maskRow);
        for (int32_t x = 0; x < width;) {
            const void* found =
                std::memchr(maskRow + x, kCandidate, static_cast<std::size_t>(width - x));
            if (found == nullptr) {
                break;
            }
            const auto runFirst =
                static_cast<int32_t>(static_cast<const uint8_t*>(found) - maskRow);
            int32_t runEnd = runFirst + 1;
            while (runEnd < width && maskRow[runEnd] == kCandidate) {
                ++runEnd;
            }
            ProcessRun(runFirst, runEnd, y, view, threshold);
            x = runEnd;
        }
    }

    processedImage->AddReference();
    result.processedImage = processedImage;
    BuildLights(result);
    return 0;
}

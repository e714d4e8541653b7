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

/// The columns first … end − 1, all of whose centres lie in map cell `cell`.
struct CellSpan {
    int32_t cell;
    int32_t first;
    int32_t end;
};

/// The spans of a row of `size` pixels over a map row of `mapSize` cells, left to right. The
/// cell of a column never decreases from left to right, so each cell has at most one span.
std::vector<CellSpan> CellSpansAlong(int32_t size, int32_t mapSize) {
    std::vector<CellSpan> spans;
    for (int32_t x = 0; x < size; ++x) {
        const int32_t cell = MapCell(x, size, mapSize);
        if (spans.empty() || spans.back().cell != cell) {
            spans.push_back({cell, x, x + 1});
        } else {
            spans.back().end = x + 1;
        }
    }
    return spans;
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

    // The mask grows a row at a time just before the row is judged: its bytes are written
    // while in cache, with no pass over the whole mask beforehand.
    const std::size_t pixelCount =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    candidateMask.clear();
    ReserveWithHugePages(candidateMask, pixelCount);

    // Without a detection map every pixel is judged by its own luminance alone.
    const bool haveMap =
        !filteredMap.empty() && filteredMap.size() == static_cast<std::size_t>(mapWidth) *
                                                          static_cast<std::size_t>(mapHeight);
    // The columns whose centres fall into each map cell, left to right, and for each column
    // whether its cell in the current map row is above the threshold (255) or not (0). Only
    // the spans whose cell changed from one map row to the next are rewritten.
    std::vector<CellSpan> cellSpans;
    std::vector<uint8_t> mapBright;
    int32_t mapBrightRow = -1;
    if (haveMap) {
        cellSpans = CellSpansAlong(width, mapWidth);
        mapBright.assign(static_cast<std::size_t>(width), 0);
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
                for (const CellSpan& span : cellSpans) {
                    const uint8_t bright = mapRow[span.cell] > threshold ? 255 : 0;
                    if (mapBright[static_cast<std::size_t>(span.first)] != bright) {
                        std::memset(mapBright.data() + span.first, bright,
                                    static_cast<std::size_t>(span.end - span.first));
                    }
                }
                mapBrightRow = mapRowIndex;
            }
        }
        candidateMask.resize(static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(width));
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

// Discovery of every candidate area of the mask, and clearing of the region list.
#include <cstdint>
#include <cstring>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/candidate_mask.h"
#include "core/light_region.h"
#include "regions/contour.h"
#include "regions/region_ranking.h"
#include "regions/seam_merge.h"

void ZOKVisHDRILightProcessingImpl::FindRegions(std::vector<LightRegion*>& regionList,
                                                std::vector<uint8_t>& mask, int32_t width,
                                                int32_t height) {
    // Growing marks what it takes in the mask itself, and every pixel it took is a candidate
    // again once all are found: the mask ends as the scan left it, without a working copy
    // as large as the image.
    ClearRegions();
    const std::size_t firstFound = regionList.size();

    std::vector<PackedPixel> contour;
    // The contours of the regions that may meet another across the left/right edge, kept for
    // the centroid of the merged region.
    std::vector<std::vector<PackedPixel>> sideContours(regionList.size());
    if (width > 0 && height > 0) {
        const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
        const uint8_t* base = mask.data();
        // Seeds in row-major order: memchr finds the next untaken candidate byte.
        for (std::size_t index = 0; index < pixelCount;) {
            const void* found = std::memchr(base + index, kCandidate, pixelCount - index);
            if (found == nullptr) {
                break;
            }
            index = static_cast<std::size_t>(static_cast<const uint8_t*>(found) - base);
            const int32_t row = static_cast<int32_t>(index / static_cast<std::size_t>(width));
            const int32_t column = static_cast<int32_t>(index % static_cast<std::size_t>(width));
            const PackedPixel seed = PackPixel(row, column);
            TraceContour(mask, width, height, seed, contour);
            LightRegion* region = GrowRegion(column, row, width, height, mask, contour);
            regionList.push_back(region);
            sideContours.emplace_back();
            if (HoldsSideColumnPixel(*region, width)) {
                sideContours.back() = contour;
            }
            ++index;
        }
    }
    for (std::size_t i = firstFound; i < regionList.size(); ++i) {
        for (const PackedPixel position : regionList[i]->pixels) {
            mask[static_cast<std::size_t>(PackedRow(position)) * width + PackedColumn(position)] =
                kCandidate;
        }
    }

    MergeSeamRegions(regionList, sideContours, width, height);
    RankRegions(regionList);
}

void ZOKVisHDRILightProcessingImpl::ClearRegions() {
    for (LightRegion* region : regions) {
        delete region;
    }
    regions.clear();
}

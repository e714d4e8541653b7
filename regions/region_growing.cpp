// Region growing from a seed, and the centroid of its contour.
#include "regions/region_growing.h"

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/candidate_mask.h"
#include "core/image_view.h"
#include "core/light_region.h"
#include "util/luminance.h"

namespace {

/// Adds one pixel's weighted removed energy and source luminance to the region.
void Accumulate(LightRegion& region, const ImageView& source, const ImageView& processed,
                float rowWeight, int32_t row, int32_t column) {
    // Rows and columns are clamped once through the source view, and the same pair indexes both
    // images, so each difference is taken between matching pixels.
    const int32_t y = source.ClampRow(row);
    const int32_t x = source.ClampColumn(column);
    const float* s = source.PixelAt(x, y);
    const float* p = processed.PixelAt(x, y);
    // What processing removed is source minus processed, scaled by the row's weight. The channel
    // totals add up in float, while both luminance sums are kept in double.
    const float eR = (s[0] - p[0]) * rowWeight;
    const float eG = (s[1] - p[1]) * rowWeight;
    const float eB = (s[2] - p[2]) * rowWeight;
    region.removedEnergy[0] += eR;
    region.removedEnergy[1] += eG;
    region.removedEnergy[2] += eB;
    region.pixelCount += 1;
    region.removedLuminance += static_cast<double>(Luminance(eR, eG, eB));
    region.sourceLuminance +=
        static_cast<double>(Luminance(s[0] * rowWeight, s[1] * rowWeight, s[2] * rowWeight));
}

}  // namespace

// The contour has one entry per visit, so a position the walk stood on twice weighs twice.
// Positions (1,2), (1,3) and (2,3) give row 4/3 and column 8/3, truncated to (1,2).
PackedPixel ContourCentroid(const std::vector<PackedPixel>& contour) {
    if (contour.empty()) {
        return 0;
    }
    double rowSum = 0.0;
    double columnSum = 0.0;
    for (const PackedPixel position : contour) {
        columnSum += PackedColumn(position);
        rowSum += PackedRow(position);
    }
    const double count = static_cast<double>(contour.size());
    return PackPixel(static_cast<int32_t>(rowSum / count), static_cast<int32_t>(columnSum / count));
}

// Expects an in-range candidate seed and a contour traced beforehand, because growing erases the
// area from the mask. The caller owns the returned region. Its pixel list, seed first, is what
// FindRegions uses to restore the mask.
LightRegion* ZOKVisHDRILightProcessingImpl::GrowRegion(int32_t seedColumn, int32_t seedRow,
                                                       int32_t width, int32_t height,
                                                       std::vector<uint8_t>& mask,
                                                       const std::vector<PackedPixel>& contour) {
    auto* region = new LightRegion();
    ImageView source = ViewOfImage(sourceImage);
    ImageView processed = ViewOfImage(processedImage);
    source.width = processed.width = width;
    source.height = processed.height = height;

    // The loop below only accumulates neighbours, so the seed is counted and marked here, once.
    Accumulate(*region, source, processed, rowWeights[seedRow], seedRow, seedColumn);
    region->pixels.push_back(PackPixel(seedRow, seedColumn));
    // Depth-first with an explicit stack: an image that is one bright area would overflow a
    // recursion. A pixel is marked when pushed, so it is pushed at most once.
    std::vector<PackedPixel> stack;
    stack.push_back(PackPixel(seedRow, seedColumn));
    mask[static_cast<std::size_t>(seedRow) * width + seedColumn] = kNotCandidate;

    while (!stack.empty()) {
        const PackedPixel top = stack.back();
        stack.pop_back();
        const int32_t row = PackedRow(top);
        const int32_t column = PackedColumn(top);
        // Diagonal neighbours count as connected. Columns do not wrap: an area cut by the
        // left/right edge grows as separate regions, which MergeSeamRegions joins later.
        for (int32_t nc = column - 1; nc <= column + 1; ++nc) {
            for (int32_t nr = row - 1; nr <= row + 1; ++nr) {
                if ((nr == row && nc == column) || nc < 0 || nr < 0 || nc >= width ||
                    nr >= height) {
                    continue;
                }
                // The range test above must come first, since this index is only valid inside the
                // image.
                uint8_t& maskByte = mask[static_cast<std::size_t>(nr) * width + nc];
                if (maskByte != kCandidate) {
                    continue;
                }
                Accumulate(*region, source, processed, rowWeights[nr], nr, nc);
                region->pixels.push_back(PackPixel(nr, nc));
                stack.push_back(PackPixel(nr, nc));
                maskByte = kNotCandidate;
            }
        }
    }

    region->centroid = ContourCentroid(contour);
    return region;
}

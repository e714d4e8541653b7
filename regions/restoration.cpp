// Restoration of the regions beyond the number of lights to keep.
#include <algorithm>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "extraction/image_view.h"

void ZOKVisHDRILightProcessingImpl::RestoreRegions(std::vector<LightRegion*>& regionList,
                                                   int32_t keep) {
    // Compared as unsigned: a negative count keeps every region.
    const std::size_t keepCount = static_cast<uint32_t>(keep);
    if (keepCount >= regionList.size()) {
        return;
    }
    const ImageView source = ViewOfImage(sourceImage);
    ImageView processed = ViewOfImage(processedImage);
    processed.width = source.width;

    for (std::size_t index = keepCount; index < regionList.size(); ++index) {
        LightRegion*& region = regionList[index];
        for (const PackedPixel position : region->pixels) {
            const int32_t row = std::min(std::max(PackedRow(position), 0), source.height - 1);
            const int32_t column = std::min(std::max(PackedColumn(position), 0), source.width - 1);
            const float* from = source.PixelAt(column, row);
            float* to = processed.PixelAt(column, row);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
        delete region;
        region = nullptr;
    }
    regionList.resize(keepCount);
}

// Restoration of the regions beyond the number of lights to keep.
#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/image_view.h"
#include "core/light_region.h"

// The list's order decides which regions stay: the first `keep` entries are left alone, the rest
// get their source values copied back. With five regions and keep = 3, entries 3 and 4 are
// restored and deleted.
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
            const int32_t row = source.ClampRow(PackedRow(position));
            const int32_t column = source.ClampColumn(PackedColumn(position));
            const float* from = source.PixelAt(column, row);
            float* to = processed.PixelAt(column, row);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
        // `region` refers to the list slot, so the null replaces the deleted pointer there until
        // the resize below drops the slot.
        delete region;
        region = nullptr;
    }
    // keepCount is below the size here, so this only shrinks the list.
    regionList.resize(keepCount);
}

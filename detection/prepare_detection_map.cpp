// The first stage: intake, raw map, filters and the map's maximum.
#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/huge_page_reserve.h"
#include "detection/gaussian_blur.h"
#include "detection/map_maximum.h"

int32_t ZOKVisHDRILightProcessingImpl::PrepareDetectionMap(ZOKPixelImage* image,
                                                           const ZOKUnicodeString& path,
                                                           ZOKVisHDRILightResult& result) {
    // Intake. The codes are not looked at: whether an image is attached is what counts.
    if (image != nullptr) {
        sourceName = "<memory>";
        AttachImage(image);
    } else {
        sourceName = path;
        LoadImageFromFile(sourceName);
    }
    if (sourceImage == nullptr) {
        return E_FAIL;
    }

    // Filters. An empty raw map (no reduced copy, or one without pixels) may come with
    // dimensions of an earlier extraction, so the filters only run on a map that has values.
    if (!rawMap.empty()) {
        if (blurEnabled != 0) {
            GaussianBlur(rawMap, filteredMap,
                         BlurSettings{kDetectionBlurSigma, mapWidth, mapHeight});
        } else {
            ReserveWithHugePages(filteredMap, rawMap.size());
            filteredMap = rawMap;
        }
        if (dilateEnabled != 0) {
            DilateMap(filteredMap, mapWidth, mapHeight);
        }
    }

    result.mapMaximum = MapMaximum(filteredMap);
    return 0;
}

// The first stage: intake, raw map, filters and the map's maximum.
#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/huge_page_reserve.h"
#include "detection/blur_where_it_matters.h"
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
        const BlurSettings settings{kDetectionBlurSigma, mapWidth, mapHeight};
        if (blurEnabled != 0 && fullDetectionMap) {
            GaussianBlur(rawMap, filteredMap, settings);
        } else if (blurEnabled != 0) {
            // Most of an environment map is far below the threshold and far below its
            // maximum: its blurred values change no result and are left out.
            ReserveWithHugePages(filteredMap, rawMap.size());
            BlurWhereItMatters(rawMap, filteredMap, settings, threshold,
                               dilateEnabled != 0 && dilationPasses > 0);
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

// The working instance behind ZOKIVisHDRILightProcessing (private to the component).
//
// One extraction runs ExtractLights -> ResetToDefaults, CopyParameters -> PrepareDetectionMap
// (intake, detection map, filters, maximum) -> ScanBrightPixels (weights, processed copy,
// runs, mask) -> BuildLights (regions, ranking, restoration, light records) -> optional save.
// The members keep what the last extraction produced until the next one or destruction.
#pragma once

#include <cstdint>
#include <vector>

#include "extraction/image_view.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "regions/light_region.h"
#include "regions/packed_pixel.h"

/// Settings of one Gaussian blur, in this order.
struct BlurSettings {
    float sigma;
    int32_t width;
    int32_t height;
};

class ZOKVisHDRILightProcessingImpl : public ZOKIVisHDRILightProcessing {
public:
    ZOKVisHDRILightProcessingImpl();
    ~ZOKVisHDRILightProcessingImpl() override;

    int32_t ExtractLights(const ZOKVisHDRILightParameters& parameters,
                          ZOKVisHDRILightResult& result) override;
    void GetPixelColors(int32_t x, int32_t y, ZOKVisColorf& sourceColour,
                        ZOKVisColorf& processedColour) override;

    // Lifecycle
    /// The steps of ExtractLights, which only adds the guard against exceptions.
    int32_t RunExtraction(const ZOKVisHDRILightParameters& parameters,
                          ZOKVisHDRILightResult& result);
    void ResetToDefaults();
    void CopyParameters(const ZOKVisHDRILightParameters& parameters);
    int32_t SaveProcessedImage(const ZOKUnicodeString& path);

    // Detection map
    int32_t PrepareDetectionMap(ZOKPixelImage* image, const ZOKUnicodeString& path,
                                ZOKVisHDRILightResult& result);
    int32_t LoadImageFromFile(ZOKUnicodeString& path);
    int32_t AttachImage(ZOKPixelImage* image);
    void BuildDetectionMap(ZOKPixelImage* source, ZOKPixelImage* reduced);
    void GaussianBlur(const std::vector<float>& source, std::vector<float>& destination,
                      const BlurSettings& settings);
    void DilateMap(std::vector<float>& map, int32_t width, int32_t height);
    void DilatePass(const std::vector<float>& source, std::vector<float>& destination,
                    int32_t width, int32_t height);

    // Bright-pixel extraction
    int32_t ScanBrightPixels(ZOKVisHDRILightResult& result);
    /// Virtual so that tests can watch the runs the scan hands over.
    virtual void ProcessRun(int32_t first, int32_t end, int32_t row, const ImageView& view,
                            float runThreshold);

    // Regions
    void FindRegions(std::vector<LightRegion*>& regionList, const std::vector<uint8_t>& mask,
                     int32_t width, int32_t height);
    LightRegion* GrowRegion(int32_t seedColumn, int32_t seedRow, int32_t width, int32_t height,
                            std::vector<uint8_t>& mask, const std::vector<PackedPixel>& contour);
    void RestoreRegions(std::vector<LightRegion*>& regionList, int32_t keep);
    void ClearRegions();

    // Lights
    void BuildLights(ZOKVisHDRILightResult& result);
    void PixelToDirection(ZOKVisHDRILight& light, PackedPixel centroid, int32_t width,
                          int32_t height);

    // Members, in this order.
    uint8_t blurEnabled = 1;
    uint8_t dilateEnabled = 1;
    uint8_t solidAngleWeighting = 1;
    int32_t reductionFactor = 4;
    /// Written only when the raw map is built. Initialised here so that no path can read an
    /// indeterminate value; nothing reads them while the maps are empty.
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    int32_t dilationPasses = 1;
    int32_t lightsToKeep = 2;
    ZOKUnicodeString sourceName;
    ZOKPixelImage* sourceImage = nullptr;
    ZOKPixelImage* processedImage = nullptr;
    ZOKPixelImage* reducedImage = nullptr;
    std::vector<float> rawMap;
    std::vector<float> filteredMap;
    /// Copied from the parameters at the start of every extraction.
    float domeHeight = 0.0f;
    float domeRadius = 0.0f;
    ZOKMathTransformation orientation;
    int32_t mode = 0;
    float threshold = 1.4f;
    std::vector<float> rowWeights;
    std::vector<uint8_t> candidateMask;
    std::vector<LightRegion*> regions;
};

/// Mean position of a contour: each half summed in double in list order, divided by the count
/// and truncated toward zero. 0 for an empty list.
PackedPixel ContourCentroid(const std::vector<PackedPixel>& contour);

/// Square-tracing walk around the candidate area of `seed` (mask byte 0 = candidate). The
/// contour receives the seed and every candidate position stood on, once per visit.
void TraceContour(const std::vector<uint8_t>& mask, int32_t width, int32_t height, PackedPixel seed,
                  std::vector<PackedPixel>& contour);

/// Whether region a ranks before region b.
bool RegionPrecedes(const LightRegion& a, const LightRegion& b);

/// Sorts best first with a top-down merge sort that ends and permutes whatever the test
/// answers; ties keep their order.
void RankRegions(std::vector<LightRegion*>& regionList);

/// (x, y, z) scaled to unit length; returned unchanged when its squared length is exactly 1,
/// (1, 0, 0) when it is 0.
ZOKMathVector ToUnitDirection(double x, double y, double z);

// The working instance behind ZOKIVisHDRILightProcessing (private to the component).
//
// One extraction runs ExtractLights -> ResetToDefaults, CopyParameters -> PrepareDetectionMap
// (intake, detection map, filters, maximum) -> ScanBrightPixels (weights, processed copy,
// runs, mask) -> BuildLights (regions, ranking, restoration, light records) -> optional save.
// The members keep what the last extraction produced until the next one or destruction.
//
// This header is the map of the component: each group of operations is labelled with the
// folder that defines it. The types the stages share (core/image_view.h,
// core/packed_pixel.h, core/light_region.h, core/candidate_mask.h) sit beside it in core/, so
// the four stages stand side by side on them and include nothing of each other.
#pragma once

#include <cstdint>
#include <vector>

#include "core/packed_pixel.h"
#include "interface/ZOKIVisHDRILightProcessing.h"

struct BlurSettings;
struct ImageView;
struct LightRegion;

class ZOKVisHDRILightProcessingImpl : public ZOKIVisHDRILightProcessing {
public:
    // core/: lifecycle, driver, pixel query, export
    ZOKVisHDRILightProcessingImpl();
    ~ZOKVisHDRILightProcessingImpl() override;

    int32_t ExtractLights(const ZOKVisHDRILightParameters& parameters,
                          ZOKVisHDRILightResult& result) override;
    void GetPixelColors(int32_t x, int32_t y, ZOKVisColorf& sourceColour,
                        ZOKVisColorf& processedColour) override;

    /// The steps of ExtractLights, which only adds the guard against exceptions.
    int32_t RunExtraction(const ZOKVisHDRILightParameters& parameters,
                          ZOKVisHDRILightResult& result);
    /// Restores the settings from a default ZOKVisHDRILightParameters, the one place where
    /// the defaults are written, and drops what the last extraction produced.
    void ResetToDefaults();
    void CopyParameters(const ZOKVisHDRILightParameters& parameters);
    int32_t SaveProcessedImage(const ZOKUnicodeString& path);

    // detection/: intake, detection map, filters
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

    // extraction/: threshold scan and run processing
    int32_t ScanBrightPixels(ZOKVisHDRILightResult& result);
    /// Virtual so that tests can watch the runs the scan hands over.
    virtual void ProcessRun(int32_t first, int32_t end, int32_t row, const ImageView& view,
                            float runThreshold);

    // regions/: discovery, growing, restoration
    /// Growing takes the pixels it finds out of `mask` while it runs; at the end the mask holds
    /// what it held before.
    void FindRegions(std::vector<LightRegion*>& regionList, std::vector<uint8_t>& mask,
                     int32_t width, int32_t height);
    LightRegion* GrowRegion(int32_t seedColumn, int32_t seedRow, int32_t width, int32_t height,
                            std::vector<uint8_t>& mask, const std::vector<PackedPixel>& contour);
    void RestoreRegions(std::vector<LightRegion*>& regionList, int32_t keep);
    void ClearRegions();

    // lights/: light records and directions
    void BuildLights(ZOKVisHDRILightResult& result);
    void PixelToDirection(ZOKVisHDRILight& light, PackedPixel centroid, int32_t width,
                          int32_t height);

    // Members, in this order. The settings are copied from the parameters (core/); the
    // constructor and ResetToDefaults give them the defaults of ZOKVisHDRILightParameters.
    // Beside every other member, the folder that writes it.
    uint8_t blurEnabled;
    uint8_t dilateEnabled;
    uint8_t solidAngleWeighting;
    int32_t reductionFactor;
    /// detection/, when the raw map is built. Initialised here so that no path can read an
    /// indeterminate value; nothing reads them while the maps are empty.
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    int32_t dilationPasses;
    int32_t lightsToKeep;
    ZOKUnicodeString sourceName;              // detection/
    ZOKPixelImage* sourceImage = nullptr;     // detection/
    ZOKPixelImage* processedImage = nullptr;  // extraction/, altered by regions/
    ZOKPixelImage* reducedImage = nullptr;    // detection/
    std::vector<float> rawMap;                // detection/
    std::vector<float> filteredMap;           // detection/
    /// Not touched by ResetToDefaults: copied from the parameters at the start of every
    /// extraction, before anything reads them.
    float domeHeight;
    float domeRadius;
    ZOKMathTransformation orientation;
    int32_t mode;
    float threshold;
    std::vector<float> rowWeights;       // extraction/
    std::vector<uint8_t> candidateMask;  // extraction/
    std::vector<LightRegion*> regions;   // regions/
    // Set by tests and the benchmark only: blur every value of the filtered map, not only
    // those that can change a result (detection/blur_where_it_matters.h).
    bool fullDetectionMap = false;
};

// Light extraction from high-dynamic-range environment images.
//
// Given an equirectangular (latitude-longitude) image of 32-bit float RGB or RGBA pixels, an
// extraction finds the connected areas brighter than a threshold, turns the best-ranked of
// them into lights and returns a processed copy of the image with those areas removed
// (clamped to the threshold or blacked out). Areas that do not become lights are restored into
// the copy, so a renderer lit by the lights plus the processed image counts each light once.
//
// Principles a host must know:
//
// - References. Images are ZOKPixelImage objects, reference counted. An image the host passes
//   in `ZOKVisHDRILightParameters::image` stays the host's: the instance takes a reference of
//   its own and drops it at the next extraction or when it is deleted. The processed image in
//   `ZOKVisHDRILightResult::processedImage` carries one reference that belongs to the host,
//   who must Release it; the extraction overwrites the field without releasing what it held.
// - Coordinates. Row 0 is the top row of the image in memory, column 0 the left column. Z is
//   up: the top row is the zenith. A light's `direction` is the unit vector from the scene
//   towards the light, after the orientation and the dome correction.
// - Limits. An image wider or higher than kZOKVisHDRILightMaxImageSide (32767) pixels is
//   refused: the extraction fails before it takes the image in.
// - Result codes. 0 for success, E_FAIL for failure; no other value is returned. No exception
//   leaves the library.
// - Threading. The library starts no thread and takes no lock. Distinct instances may run on
//   different threads at once; one instance serves one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "interface/ZOKVisHDRILightExport.h"
#include "platform/ZOKMath.h"
#include "platform/ZOKPixelImage.h"
#include "platform/ZOKString.h"
#include "platform/ZOKVisColorf.h"

#ifndef S_OK
#define S_OK static_cast<int32_t>(0)
#endif
#ifndef E_FAIL
#define E_FAIL static_cast<int32_t>(0x80004005u)
#endif

/// The largest width and height, in pixels, of an image an extraction takes in.
inline constexpr int32_t kZOKVisHDRILightMaxImageSide = 32767;

/// What the host asks of one extraction. The initial values are the component's defaults.
struct ZOKVisHDRILightParameters {
    /// Grey-dilate the detection map (0 off, any other value on).
    uint8_t dilateEnabled = 1;
    /// Blur the detection map with a Gaussian of 5 map pixels.
    uint8_t blurEnabled = 1;
    /// Weight each row by the solid angle of its pixels; off, every row weighs 1.
    uint8_t solidAngleWeighting = 1;
    /// Divisor of width and height for the detection map; at least 1.
    int32_t reductionFactor = 4;
    /// Number of dilation passes; 0 or negative runs none.
    int32_t dilationPasses = 1;
    /// Has no effect.
    float reserved = 0.0f;
    /// Luminance map, bright areas clamped to the threshold.
    static constexpr int32_t kModeClamp = 0;
    /// Largest-channel map, bright areas blacked out.
    static constexpr int32_t kModeBlackOut = 1;
    /// kModeClamp, kModeBlackOut, or any other value: largest-channel map, nothing removed.
    int32_t mode = kModeClamp;
    /// The source image in memory, or null to load `imagePath`.
    ZOKPixelImage* image = nullptr;
    /// Path of the source image file, used when `image` is null.
    ZOKUnicodeString imagePath;
    /// Brightness above which a pixel is a candidate.
    float threshold = 1.4f;
    /// Number of ranked areas that become lights; negative keeps them all.
    int32_t lightsToKeep = 2;
    /// Height of the viewpoint above the dome's centre, in the unit of `domeRadius`.
    float domeHeight = 0.0f;
    /// Radius of the projection dome; the dome correction applies only when it is above 0.
    float domeRadius = 0.0f;
    /// Applied to every light direction (its linear part).
    ZOKMathTransformation orientation;
    /// When not empty, the processed image is written there as Radiance RGBE.
    ZOKUnicodeString outputPath;
};

/// One extracted light.
struct ZOKVisHDRILight {
    /// Radians, from the centroid's row: -pi/2 at the top row, 0 at the middle row.
    double verticalAngle = 0.0;
    /// Radians, from the centroid's column: 3pi/2 at column 0, pi/2 at the middle column.
    double horizontalAngle = 0.0;
    /// Unit vector from the scene towards the light.
    ZOKMathDirectionf direction;
    /// Number of pixels of the light's area; at least 1.
    int32_t pixelCount = 0;
    /// Solid-angle weighted luminance removed from the area, divided by pi.
    float intensity = 0.0f;
    /// Removed energy, desaturated by a fifth; alpha 1.
    ZOKVisColorf colour;
};

/// What an extraction returns.
struct ZOKVisHDRILightResult {
    /// Largest value of the filtered detection map; 0 when the map is empty.
    float mapMaximum = 0.0f;
    /// The processed image, with one reference for the host.
    ZOKPixelImage* processedImage = nullptr;
    /// The lights, best first.
    std::vector<ZOKVisHDRILight> lights;
};

class ZOK_VIS_HDRI_API ZOKIVisHDRILightProcessing {
public:
    ZOKIVisHDRILightProcessing();
    ZOKIVisHDRILightProcessing(const ZOKIVisHDRILightProcessing& other);
    virtual ~ZOKIVisHDRILightProcessing();
    ZOKIVisHDRILightProcessing& operator=(const ZOKIVisHDRILightProcessing& other);

    /// A new instance with default settings, or null when no memory can be had. Delete it
    /// through this pointer.
    static ZOKIVisHDRILightProcessing* CreateInstance();

    /// Runs one extraction. Every setting comes from `parameters`; nothing persists from an
    /// earlier call. On success `result` holds the map maximum, the processed image (with a
    /// reference for the host) and the lights. When no image can be taken in, `result` is
    /// untouched; when the processed copy cannot be made, only `mapMaximum` is written; when
    /// the file at `outputPath` cannot be written, `result` is complete but E_FAIL comes back.
    virtual int32_t ExtractLights(const ZOKVisHDRILightParameters& parameters,
                                  ZOKVisHDRILightResult& result) = 0;

    /// The colours (alpha 1) of the source and processed images at column x, row y of the
    /// last extraction, the position clamped into the image. Writes nothing before any
    /// extraction took in an image, only the source colour when there is no processed image,
    /// and nothing for an image without pixels.
    virtual void GetPixelColors(int32_t x, int32_t y, ZOKVisColorf& sourceColour,
                                ZOKVisColorf& processedColour) = 0;
};

/// Marks the library; returns 1.
extern "C" ZOK_VIS_HDRI_API int32_t MERIDOC_KXA9_INTERNAL_ZOKVisHDRILightProcessing();

// The preview picture of an extraction: the source tonemapped, each kept region outlined in
// its rank's colour, the dropped regions outlined faintly, and where each light's energy is (its
// energy direction's place in the image; its centroid when it removed nothing) a marker with its
// number.
//
// The interface does not expose regions, so they are recovered from the images: a pixel
// belongs to a region when the extraction changed it. Running the same extraction with every
// region kept shows all regions; the pixels the real run changed are the kept ones. A kept
// area is numbered after the light whose marker lies in it or nearest to it. Where the
// extraction removes nothing (mode "none") only the markers appear.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"

namespace hdri_lights {

struct PreviewInput {
    /// The source image.
    const ZOKPixelImage* source = nullptr;
    /// The processed image of the extraction whose lights are shown.
    const ZOKPixelImage* processed = nullptr;
    /// The processed image of the same extraction with every region kept.
    const ZOKPixelImage* allRegionsRemoved = nullptr;
    /// The lights, as listed.
    const std::vector<ZOKVisHDRILight>* lights = nullptr;
    /// Their quantities, in the same order; without them the markers sit at the centroids.
    const std::vector<zok::scene::LightQuantities>* quantities = nullptr;
};

/// The preview as 8-bit RGB pixels, row by row from the top, the source's size.
std::vector<uint8_t> RenderPreview(const PreviewInput& input);

/// The preview encoded as PNG. Throws RunError when it cannot be encoded.
std::string RenderPreviewPng(const PreviewInput& input);

/// The pixel (column, row) of a light's centroid, recovered from its angles and clamped into
/// an image of `width` x `height`.
void LightCentroid(const ZOKVisHDRILight& light, int32_t width, int32_t height, int32_t& column,
                   int32_t& row);

}  // namespace hdri_lights

// The readable table of lights that `extract` prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/ZOKIVisHDRILightProcessing.h"

namespace hdri_lights {

/// Elevation in degrees above the horizon: the negated vertical angle (the top row is +90).
double ElevationDegrees(const ZOKVisHDRILight& light);
/// Azimuth in degrees: the horizontal angle wrapped into [0, 360), so 270 at the left edge
/// of the image, 180 at a quarter of its width, 90 at the middle and 0 at three quarters.
double AzimuthDegrees(const ZOKVisHDRILight& light);

/// A heading line and one row per light, in rank order, each line ending in a newline.
std::string FormatLightsTable(std::string_view source, int32_t width, int32_t height,
                              const ZOKVisHDRILightResult& result);

}  // namespace hdri_lights

// The readable table of lights that `extract` prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/ZOKIVisHDRILightProcessing.h"

namespace hdri_lights {

/// Elevation in degrees of the light's direction above the horizon (the XY plane; Z is up).
/// It includes the orientation and the dome correction, as a renderer places the light.
double ElevationDegrees(const ZOKVisHDRILight& light);
/// Azimuth in degrees of the light's direction, from +X towards +Y, in [0, 360).
double AzimuthDegrees(const ZOKVisHDRILight& light);

/// A heading line and one row per light, in rank order, each line ending in a newline.
std::string FormatLightsTable(std::string_view source, int32_t width, int32_t height,
                              const ZOKVisHDRILightResult& result);

}  // namespace hdri_lights

// The readable table of lights that `extract` prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/ZOKIVisHDRILightProcessing.h"

namespace hdri_lights {

/// A heading line and one row per light, in rank order, each line ending in a newline.
std::string FormatLightsTable(std::string_view source, int32_t width, int32_t height,
                              const ZOKVisHDRILightResult& result);

}  // namespace hdri_lights

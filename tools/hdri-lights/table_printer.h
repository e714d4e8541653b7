// The readable table of lights that `extract` prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"

namespace hdri_lights {

/// A heading line and one row per light, in rank order, each line ending in a newline. With
/// `wide`, each row goes on with the light's quantities (in the result's order).
std::string FormatLightsTable(std::string_view source, int32_t width, int32_t height,
                              const ZOKVisHDRILightResult& result,
                              const std::vector<zok::scene::LightQuantities>* wide = nullptr);

}  // namespace hdri_lights

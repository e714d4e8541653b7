// The readable table of lights that `extract` prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"

namespace hdri_lights {

/// A heading line and one row per light, in the result's order, each line ending in a
/// newline: its place in the list, its rank among the component's lights (`ranks`), where it
/// is (elevation, azimuth and direction: its energy direction, from `quantities`), its
/// component's colour, intensity and pixels. With `wide`, each row goes on with its
/// irradiance, its irradiance on a surface facing it, solid angle, cone, angular diameter and
/// the component's own direction as elevation and azimuth.
std::string FormatLightsTable(std::string_view source, int32_t width, int32_t height,
                              const ZOKVisHDRILightResult& result,
                              const std::vector<zok::scene::LightQuantities>& quantities,
                              const std::vector<int32_t>& ranks, bool wide);

}  // namespace hdri_lights

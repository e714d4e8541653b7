// The pixels each light of an extraction came from. The component's records do not carry them,
// so this reads the kept regions of the instance that ran the extraction: the scene library
// links the component's stages statically for this.
#pragma once

#include <cstdint>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"

namespace zok::scene {

struct PixelPosition {
    int32_t x = 0;  // column
    int32_t y = 0;  // row, 0 at the top
};

/// For each light of the last extraction `instance` ran, in the result's order, the positions
/// of its area's pixels. `instance` must come from ZOKIVisHDRILightProcessing::CreateInstance
/// in a program that links ZOK::Scene (and so the stages) rather than the shared library.
std::vector<std::vector<PixelPosition>> LightPixelsOf(const ZOKIVisHDRILightProcessing& instance);

}  // namespace zok::scene

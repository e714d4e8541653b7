// The physical quantities of the lights an extraction kept. The component's records do not
// say which pixels a light came from; its instance holds them, so this is the one place
// outside the component that reads its internals. It can: the workflow links the component's
// static copy, so every instance a program using it creates has the layout compiled here.
#pragma once

#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"

namespace zok_workflow {

/// For each light of the last extraction `instance` ran, in the result's order, the positions
/// of its area's pixels, in the order the sums run in. Throws ExtractionError for an instance
/// that the linked component did not make.
std::vector<std::vector<zok::scene::PixelPosition>> KeptLightPixels(
    const ZOKIVisHDRILightProcessing& instance);

/// For each light of the last extraction `instance` ran, on `input` under `parameters` and
/// giving `result`, its quantities, in the result's order. Throws ExtractionError for an
/// instance that the linked component did not make.
std::vector<zok::scene::LightQuantities> KeptLightQuantities(
    const ZOKIVisHDRILightProcessing& instance, const ZOKPixelImage& input,
    const ZOKVisHDRILightResult& result, const ZOKVisHDRILightParameters& parameters);

}  // namespace zok_workflow

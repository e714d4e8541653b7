// From the ranked regions to the light records of the result.
#include <algorithm>
#include <cmath>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/light_region.h"
#include "util/luminance.h"

namespace {

/// The removed energy moved a fifth of the way towards the grey of the same brightness d,
/// the root of the squares weighted with the luminance coefficients.
ZOKVisColorf DesaturatedColour(const float energy[3]) {
    const float r = energy[0];
    const float g = energy[1];
    const float b = energy[2];
    const double brightness = std::sqrt((kLuminanceWeights[1] * static_cast<double>(g * g) +
                                         kLuminanceWeights[0] * static_cast<double>(r * r)) +
                                        kLuminanceWeights[2] * static_cast<double>(b * b));
    auto desaturate = [brightness](float channel) {
        return static_cast<float>((static_cast<double>(channel) - brightness) * 0.8 + brightness);
    };
    return ZOKVisColorf(desaturate(r), desaturate(g), desaturate(b), 1.0f);
}

}  // namespace

void ZOKVisHDRILightProcessingImpl::BuildLights(ZOKVisHDRILightResult& result) {
    result.lights.clear();
    int32_t width = 0;
    int32_t height = 0;
    sourceImage->GetSize(width, height);

    FindRegions(regions, candidateMask, width, height);
    std::erase(regions, nullptr);
    RestoreRegions(regions, lightsToKeep);

    result.lights.reserve(regions.size());
    for (const LightRegion* region : regions) {
        ZOKVisHDRILight light;
        light.colour = DesaturatedColour(region->removedEnergy);
        light.intensity = static_cast<float>(region->removedLuminance / ZOKPI);
        PixelToDirection(light, region->centroid, width, height);
        light.pixelCount = region->pixelCount;
        result.lights.push_back(light);
    }
}

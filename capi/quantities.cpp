// The physical quantities of the lights, from the scene library. The component's records do
// not say which pixels a light came from, and the C API reaches the component through its
// public interface only; so each light's pixels are learnt from the processed images:
// keeping the first k lights restores the areas of all the others exactly, so light k's
// pixels are those where keeping k + 1 lights and keeping k differ.
#include <cstring>
#include <string>

#include "capi/handle.h"
#include "workflow/workflow_errors.h"

using zok_capi::WithResult;

static_assert(sizeof(zok_hdri_light_quantities) == 64,
              "the record's layout is part of the ABI that hosts declare for themselves");

namespace {

using PixelLists = std::vector<std::vector<zok::scene::PixelPosition>>;

/// Appends, row by row, the positions whose R, G or B bits differ between `a` and `b`.
void AppendDifferences(const ZOKPixelImage& a, const ZOKPixelImage& b,
                       std::vector<zok::scene::PixelPosition>& positions) {
    int32_t width = 0;
    int32_t height = 0;
    a.GetSize(width, height);
    const std::size_t channelsA = static_cast<std::size_t>(a.GetChannelCount());
    const std::size_t channelsB = static_cast<std::size_t>(b.GetChannelCount());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t pixel =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x);
            if (std::memcmp(a.GetPixelData() + pixel * channelsA,
                            b.GetPixelData() + pixel * channelsB, 3 * sizeof(float)) != 0) {
                positions.push_back({x, y});
            }
        }
    }
}

PixelLists LightPixels(const zok_hdri_lights& h) {
    const std::size_t count = h.outcome.lights.size();
    PixelLists pixels(count);
    zok_workflow::Instance instance = zok_workflow::CreateInstance();
    // From keeping every light down to keeping none, one extraction each; `more` is the
    // processed image that keeps one light more than the run at hand.
    zok_workflow::ImageHandle kept;
    const ZOKPixelImage* more = h.outcome.processed.get();
    for (std::size_t k = count; k-- > 0;) {
        ZOKVisHDRILightParameters parameters = h.lightsParameters;
        parameters.lightsToKeep = static_cast<int32_t>(k);
        zok_workflow::OwnedResult fewer;
        zok_workflow::ExtractOnce(*instance, *h.lightsInput.get(), parameters, "quantities", fewer);
        AppendDifferences(*more, *fewer.record.processedImage, pixels[k]);
        kept.reset(fewer.record.processedImage);  // the result's reference, adopted
        fewer.record.processedImage = nullptr;
        more = kept.get();
    }
    return pixels;
}

}  // namespace

extern "C" {

int zok_hdri_lights_get_quantities(const zok_hdri_lights* handle, int index,
                                   zok_hdri_light_quantities* out) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        if (out == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "get_quantities: null output");
        }
        const std::size_t count = h.outcome.lights.size();
        if (index < 0 || static_cast<std::size_t>(index) >= count) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "light index " + std::to_string(index) +
                                                              " is out of range (" +
                                                              std::to_string(count) + " lights)");
        }
        if (!h.quantities) {
            try {
                h.quantities = zok::scene::ComputeLightQuantities(
                    *h.lightsInput.get(), h.outcome.Record(), LightPixels(h), h.lightsParameters);
            } catch (const zok_workflow::ExtractionError& e) {
                return h.Fail(ZOK_HDRI_LIGHTS_ERROR_EXTRACTION, e.what());
            }
        }
        const zok::scene::LightQuantities& q = (*h.quantities)[static_cast<std::size_t>(index)];
        *out = zok_hdri_light_quantities{
            {q.irradiance[0], q.irradiance[1], q.irradiance[2]},
            q.solidAngle,
            q.coneHalfAngle,
            {q.energyDirection.x, q.energyDirection.y, q.energyDirection.z}};
        return ZOK_HDRI_LIGHTS_OK;
    });
}

}  // extern "C"

// The physical quantities of the lights, which the extraction worked out as the tool's does.
#include <string>

#include "capi/handle.h"

using zok_capi::WithResult;

// Copies one light's quantities from the last successful extraction into the caller's record.
// WithResult turns the call away first when there is no result; the output pointer and index are
// checked next, and the record is written only after all of these pass.
static_assert(sizeof(zok_hdri_light_quantities) == 64,
              "the record's layout is part of the ABI that hosts declare for themselves");

extern "C" {

int zok_hdri_lights_get_quantities(const zok_hdri_lights* handle, int index,
                                   zok_hdri_light_quantities* out) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        if (out == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "get_quantities: null output");
        }
        const std::size_t count = h.outcome.lights.size();
        // The sign is tested before the cast, which would turn -1 into a huge index. With 3
        // lights, 0 to 2 are accepted.
        if (index < 0 || static_cast<std::size_t>(index) >= count) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "light index " + std::to_string(index) +
                                                              " is out of range (" +
                                                              std::to_string(count) + " lights)");
        }
        // The bound above comes from the lights, not from this list; should it be shorter, at()
        // throws and Guarded returns an error code.
        const zok::scene::LightQuantities& q =
            h.outcome.quantities.at(static_cast<std::size_t>(index));
        *out = zok_hdri_light_quantities{
            {q.irradiance[0], q.irradiance[1], q.irradiance[2]},
            q.solidAngle,
            q.coneHalfAngle,
            {q.energyDirection.x, q.energyDirection.y, q.energyDirection.z}};
        return ZOK_HDRI_LIGHTS_OK;
    });
}

}  // extern "C"

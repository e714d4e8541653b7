// Settings of a handle: one function for each option of the hdri-lights tool, with the same
// defaults and the same limits.
#include <cmath>
#include <string>

#include "capi/handle.h"
#include "platform/ZOKMath.h"

using zok_capi::Guarded;

namespace {

int SetFlag(zok_hdri_lights* handle, uint8_t ZOKVisHDRILightParameters::*flag, int on) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        h.parameters.*flag = on != 0 ? 1 : 0;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int SetInteger(zok_hdri_lights* handle, int32_t ZOKVisHDRILightParameters::*field, int32_t value) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        h.parameters.*field = value;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

}  // namespace

extern "C" {

int zok_hdri_lights_reset_settings(zok_hdri_lights* handle) {
    return Guarded(handle, [](zok_hdri_lights& h) {
        h.parameters = ZOKVisHDRILightParameters();
        h.orientation.reset();
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_set_threshold(zok_hdri_lights* handle, float threshold) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        if (!std::isfinite(threshold)) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "threshold: not a finite number");
        }
        h.parameters.threshold = threshold;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_set_lights_to_keep(zok_hdri_lights* handle, int32_t lights) {
    return SetInteger(handle, &ZOKVisHDRILightParameters::lightsToKeep, lights);
}

int zok_hdri_lights_set_mode(zok_hdri_lights* handle, int32_t mode) {
    return SetInteger(handle, &ZOKVisHDRILightParameters::mode, mode);
}

int zok_hdri_lights_set_reduction(zok_hdri_lights* handle, int32_t factor) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        if (factor < 1) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "reduction: must be at least 1, got " + std::to_string(factor));
        }
        h.parameters.reductionFactor = factor;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_set_blur(zok_hdri_lights* handle, int on) {
    return SetFlag(handle, &ZOKVisHDRILightParameters::blurEnabled, on);
}

int zok_hdri_lights_set_dilate(zok_hdri_lights* handle, int on) {
    return SetFlag(handle, &ZOKVisHDRILightParameters::dilateEnabled, on);
}

int zok_hdri_lights_set_dilation_passes(zok_hdri_lights* handle, int32_t passes) {
    return SetInteger(handle, &ZOKVisHDRILightParameters::dilationPasses, passes);
}

int zok_hdri_lights_set_solid_angle(zok_hdri_lights* handle, int on) {
    return SetFlag(handle, &ZOKVisHDRILightParameters::solidAngleWeighting, on);
}

int zok_hdri_lights_set_dome(zok_hdri_lights* handle, float height, float radius) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        if (!std::isfinite(height) || !std::isfinite(radius)) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "dome: not a finite number");
        }
        h.parameters.domeHeight = height;
        h.parameters.domeRadius = radius;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_set_orientation(zok_hdri_lights* handle, const double matrix[12]) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        if (matrix == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "orientation: null matrix");
        }
        for (int i = 0; i < 12; ++i) {
            if (!std::isfinite(matrix[i])) {
                return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                              "orientation: entry " + std::to_string(i) + " is not finite");
            }
        }
        const double* m = matrix;
        h.orientation = ZOKMathTransformation(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8],
                                              m[9], m[10], m[11]);
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_rotate(zok_hdri_lights* handle, char axis, double degrees) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        ZOKMathVector axisVector;
        switch (axis) {
            case 'x':
            case 'X':
                axisVector = ZOKMathVector(1.0, 0.0, 0.0);
                break;
            case 'y':
            case 'Y':
                axisVector = ZOKMathVector(0.0, 1.0, 0.0);
                break;
            case 'z':
            case 'Z':
                axisVector = ZOKMathVector(0.0, 0.0, 1.0);
                break;
            default:
                return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                              "rotate: unknown axis (expected 'x', 'y' or 'z')");
        }
        if (!std::isfinite(degrees)) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "rotate: not a finite angle");
        }
        // The first transformation is taken as it is, not multiplied onto the identity, so
        // that the component sees exactly the numbers asked for.
        const ZOKMathTransformation rotation =
            ZOKMathTransformation::Rotation(axisVector, degrees * (ZOKPI / 180.0));
        h.orientation = h.orientation ? rotation * *h.orientation : rotation;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

}  // extern "C"

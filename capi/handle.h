// Private: what a zok_hdri_lights handle holds, and the guard every entry point runs in.
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "zok_hdri_lights.h"

struct zok_hdri_lights {
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance;

    // Settings. The orientation is kept apart until an extraction so that rotations compose
    // onto it in the order given, as the tool's --orientation and --rotate do.
    ZOKVisHDRILightParameters parameters;
    std::optional<ZOKMathTransformation> orientation;

    // The last extraction. `result.processedImage` holds the handle's reference.
    bool hasResult = false;
    ZOKVisHDRILightResult result;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;

    mutable std::string lastError;

    zok_hdri_lights();
    ~zok_hdri_lights();
    zok_hdri_lights(const zok_hdri_lights&) = delete;
    zok_hdri_lights& operator=(const zok_hdri_lights&) = delete;

    /// Records `message` as the last error and returns `code`.
    int Fail(int code, std::string message) const;
    /// Drops the result of the last extraction.
    void ClearResult();
};

namespace zok_capi {

inline constexpr const char* kNullHandle = "null handle";

/// Runs `body` for a non-null handle, turning every exception into an error code: nothing
/// thrown may cross into a C caller.
template <typename Handle, typename Body>
int Guarded(Handle* handle, Body&& body) {
    if (handle == nullptr) {
        return ZOK_HDRI_LIGHTS_ERROR_ARGUMENT;
    }
    try {
        return body(*handle);
    } catch (const std::bad_alloc&) {
        return handle->Fail(ZOK_HDRI_LIGHTS_ERROR_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return handle->Fail(ZOK_HDRI_LIGHTS_ERROR_EXTRACTION,
                            std::string("unexpected error: ") + e.what());
    } catch (...) {
        return handle->Fail(ZOK_HDRI_LIGHTS_ERROR_EXTRACTION, "unexpected error");
    }
}

/// Like Guarded, for the result functions: fails unless the last extraction succeeded.
template <typename Body>
int WithResult(const zok_hdri_lights* handle, Body&& body) {
    return Guarded(handle, [&](const zok_hdri_lights& h) {
        if (!h.hasResult) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_NO_RESULT, "no extraction result");
        }
        return body(h);
    });
}

}  // namespace zok_capi

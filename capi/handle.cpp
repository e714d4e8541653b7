// The handle's life: creation, destruction, the last error and the version.
#include "capi/handle.h"

#include <utility>

zok_hdri_lights::zok_hdri_lights() : instance(ZOKIVisHDRILightProcessing::CreateInstance()) {
    if (!instance) {
        throw std::bad_alloc();
    }
}

zok_hdri_lights::~zok_hdri_lights() {
    ClearResult();
}

int zok_hdri_lights::Fail(int code, std::string message) const {
    lastError = std::move(message);
    return code;
}

void zok_hdri_lights::ClearResult() {
    if (result.processedImage != nullptr) {
        result.processedImage->Release();
    }
    result = ZOKVisHDRILightResult();
    hasResult = false;
    width = 0;
    height = 0;
    channels = 0;
}

extern "C" {

const char* zok_hdri_lights_version(void) {
    return ZOK_VIS_HDRI_VERSION_STRING;
}

zok_hdri_lights* zok_hdri_lights_create(void) {
    try {
        return new zok_hdri_lights();
    } catch (...) {
        return nullptr;
    }
}

void zok_hdri_lights_destroy(zok_hdri_lights* handle) {
    delete handle;
}

const char* zok_hdri_lights_last_error(const zok_hdri_lights* handle) {
    return handle == nullptr ? zok_capi::kNullHandle : handle->lastError.c_str();
}

}  // extern "C"

// The handle's life: creation, destruction, the last error and the version.
#include "capi/handle.h"

#include <utility>

// Brings a handle to life with a component instance and default settings, and hands its stored
// texts to C callers. Failures anywhere in the C API pass through Fail, which rewords the message
// and keeps it until the next failure replaces it.
zok_hdri_lights::zok_hdri_lights() : instance(zok_workflow::CreateInstance()) {
    ResetSettings();
}

std::string InCApiWords(std::string message) {
    return zok_workflow::WithSettingsSpelled(std::move(message), [](std::string_view name) {
        return "setting \"" + std::string(name) + "\"";
    });
}

int zok_hdri_lights::Fail(int code, std::string message) const {
    lastError = InCApiWords(std::move(message));
    return code;
}

// Settings and the last error stay untouched, so a failed extraction can be repeated with the same
// settings.
void zok_hdri_lights::ClearResult() {
    hasResult = false;
    outcome = zok_workflow::ExtractionOutcome();
    channels = 0;
    warnings.clear();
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

// The pointer refers to the handle's own string, so it is good only until the next failure or the
// handle's destruction.
const char* zok_hdri_lights_last_error(const zok_hdri_lights* handle) {
    return handle == nullptr ? "null handle" : handle->lastError.c_str();
}

const char* zok_hdri_lights_warnings(const zok_hdri_lights* handle) {
    return handle == nullptr ? "" : handle->warnings.c_str();
}

}  // extern "C"

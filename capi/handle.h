// Private: what a zok_hdri_lights handle holds, and the guard every entry point runs in.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workflow/component_handles.h"
#include "workflow/extraction_run.h"
#include "workflow/extraction_settings.h"
#include "zok_hdri_lights.h"

/// `message` as the C API says it: a setting named as zok_hdri_lights_set takes it
/// (`setting "repair-non-finite"`), not as the tool's option.
std::string InCApiWords(std::string message);

struct zok_hdri_lights {
    zok_workflow::Instance instance;

    // Settings, as the text each was given in (canonical name, value; "rotate" once per
    // rotation, in order), and as the workflow reads that text: the tool's own reading.
    std::vector<std::pair<std::string, std::string>> settingTexts;
    zok_workflow::ExtractionSettings settings =
        zok_workflow::ExtractionSettings::ComponentDefaults();

    // The last extraction, its lights' quantities among it, as the tool's own run gives them.
    bool hasResult = false;
    zok_workflow::ExtractionOutcome outcome;
    int32_t channels = 0;
    std::string warnings;

    mutable std::string lastError;

    zok_hdri_lights();
    zok_hdri_lights(const zok_hdri_lights&) = delete;
    zok_hdri_lights& operator=(const zok_hdri_lights&) = delete;

    /// Records `message` as the last error and returns `code`.
    int Fail(int code, std::string message) const;
    /// Gives the setting `name` the value `text`, or its default for none ("rotate": adds a
    /// rotation, or drops them all for none). Nothing changes when the value is refused.
    int ChangeSetting(std::string_view name, const std::optional<std::string>& text);
    /// Back to the default of every setting.
    void ResetSettings();
    /// Drops the result of the last extraction.
    void ClearResult();
};

namespace zok_capi {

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

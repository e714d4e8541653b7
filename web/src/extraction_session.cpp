// The WebAssembly module's entry points: one extraction of pixels the page hands over, run by
// the workflow library exactly as the tool runs it, its JSON written by the tool's writer.
// The JavaScript side (web/package/index.js) copies the pixels in, reads the JSON and the
// processed pixels out, and releases both; nothing stays allocated between extractions.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "files/lights_json.h"
#include "scene/light_quantities.h"
#include "workflow/extraction_run.h"
#include "workflow/extraction_settings.h"
#include "workflow/workflow_errors.h"

namespace {

/// What the last call left for the page to read, until it releases it.
struct Session {
    std::string message;   ///< the error of a failed call
    std::string json;      ///< the tool's JSON line
    std::string warnings;  ///< one per line
    zok_workflow::ImageHandle processed;
};

Session& TheSession() {
    static Session session;
    return session;
}

// The settings come as name, value, name, value..., each NUL-terminated, the names the
// table's long names.
zok_workflow::ExtractionSettings ReadSettings(const char* list, int32_t count) {
    zok_workflow::ExtractionSettings settings;
    const char* at = list;
    for (int32_t i = 0; i < count; ++i) {
        const std::string_view name(at);
        at += name.size() + 1;
        const std::string_view value(at);
        at += value.size() + 1;
        settings.Set(name, value);
    }
    settings.Check();
    return settings;
}

void AddWarnings(Session& session, const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        session.warnings += warning;
        session.warnings += '\n';
    }
}

}  // namespace

extern "C" {

/// The settings table as JSON text: [{"name", "kind", "default", "range", "help"}...].
EMSCRIPTEN_KEEPALIVE const char* hdri_lights_setting_table() {
    static const std::string table = [] {
        std::string json = "[";
        for (const zok_workflow::SettingInfo& row : zok_workflow::ExtractionSettingTable()) {
            if (json.size() > 1) {
                json += ", ";
            }
            json += "{\"name\": " + hdri_lights::FormatJsonString(row.name) + ", \"flag\": " +
                    (row.kind == zok_workflow::SettingKind::Flag ? "true" : "false") +
                    ", \"repeatable\": " +
                    (row.kind == zok_workflow::SettingKind::Rotations ? "true" : "false") +
                    ", \"default\": " + hdri_lights::FormatJsonString(row.defaultText) +
                    ", \"range\": " + hdri_lights::FormatJsonString(row.range) +
                    ", \"help\": " + hdri_lights::FormatJsonString(row.help) + "}";
        }
        return json + "]";
    }();
    return table.c_str();
}

/// Checks the settings alone (as the tool does before reading any file): 0, or 1 with the
/// message to read.
EMSCRIPTEN_KEEPALIVE int32_t hdri_lights_check_settings(const char* settings, int32_t count) {
    Session& session = TheSession();
    session = Session();
    try {
        AddWarnings(session, ReadSettings(settings, count).Warnings());
        return 0;
    } catch (const std::exception& error) {
        session.message = error.what();
        return 1;
    }
}

/// Extracts the lights of `pixels` (width x height x channels floats, rows from the top,
/// channels 3 or 4), which stay the caller's and are not changed. 0 on success; 1 for a
/// setting the tool refuses, 2 for an extraction that failed, each with its message.
EMSCRIPTEN_KEEPALIVE int32_t hdri_lights_extract(float* pixels, int32_t width, int32_t height,
                                                 int32_t channels, const char* settingList,
                                                 int32_t settingCount, const char* source) {
    Session& session = TheSession();
    session = Session();
    try {
        const zok_workflow::ExtractionSettings settings = ReadSettings(settingList, settingCount);
        AddWarnings(session, settings.Warnings());
        const int32_t format =
            channels == 4 ? ZOKPixelImage::kFormatRGBAFloat : ZOKPixelImage::kFormatRGBFloat;
        zok_workflow::ImageHandle image(ZOKPixelImage::CreateOverExternalPixels(
            width, height, format, pixels, nullptr, nullptr));
        if (!image) {
            throw zok_workflow::ExtractionError("the pixels could not be taken as an image");
        }
        zok_workflow::RunOptions options;
        options.name = source;
        zok_workflow::ExtractionOutcome outcome;
        {
            zok_workflow::Instance instance = zok_workflow::CreateInstance();
            outcome = zok_workflow::RunExtraction(*instance, *image.get(), settings, options);
        }
        AddWarnings(session, zok_workflow::WarningTexts(outcome.facts.warnings));
        session.json = hdri_lights::ExtractionJson(source, outcome, settings);
        session.processed = std::move(outcome.processed);
        return 0;
    } catch (const zok_workflow::SettingError& error) {
        session.message = error.what();
        return 1;
    } catch (const std::exception& error) {
        session.message = error.what();
        return 2;
    }
}

EMSCRIPTEN_KEEPALIVE const char* hdri_lights_message() {
    return TheSession().message.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* hdri_lights_json() {
    return TheSession().json.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* hdri_lights_warnings() {
    return TheSession().warnings.c_str();
}

/// The processed pixels of the last extraction, in the source's layout.
EMSCRIPTEN_KEEPALIVE const float* hdri_lights_processed() {
    const zok_workflow::ImageHandle& processed = TheSession().processed;
    return processed ? processed.get()->GetPixelData() : nullptr;
}

/// Frees what the last call left.
EMSCRIPTEN_KEEPALIVE void hdri_lights_release() {
    TheSession() = Session();
}

}  // extern "C"

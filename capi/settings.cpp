// Settings of a handle: the settings of the hdri-lights tool, by name and value text as the
// tool reads its options (the workflow library's table), and typed setters that write their
// value as the shortest text that reads back to it, so that both ways give the same bits.
#include <algorithm>
#include <cstring>
#include <string>

#include "capi/handle.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

using zok_capi::Guarded;
using zok_workflow::ShortestText;

namespace {

// Keeps a handle's settings in two forms that must agree: the texts as given, and the settings
// parsed from them. Setters by name and typed setters alike end in ChangeSetting, which replays
// all texts over the defaults and commits only if none is refused; adding a rotation instead
// extends both forms in place. Typed setters merely put their argument into text, leaving it to
// the workflow to judge the value.
zok_workflow::ExtractionSettings SettingsFrom(
    const std::vector<std::pair<std::string, std::string>>& texts) {
    zok_workflow::ExtractionSettings settings =
        zok_workflow::ExtractionSettings::ComponentDefaults();
    for (const auto& [name, text] : texts) {
        settings.Set(name, text);
    }
    return settings;
}

int Change(zok_hdri_lights* handle, const char* name, const std::optional<std::string>& text) {
    return Guarded(handle, [&](zok_hdri_lights& h) { return h.ChangeSetting(name, text); });
}

const char* Flag(int on) {
    return on != 0 ? "true" : "false";
}

}  // namespace

int zok_hdri_lights::ChangeSetting(std::string_view name, const std::optional<std::string>& text) {
    const zok_workflow::SettingInfo* info = zok_workflow::FindSetting(name);
    if (info == nullptr) {
        return Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                    "unknown setting " + zok_workflow::Quoted(name));
    }
    // The table's name is the key in settingTexts, so that the erase below finds earlier entries
    // for the same setting.
    const std::string canonical(info->name);
    if (info->kind == zok_workflow::SettingKind::Rotations && text) {
        // A rotation adds to what is there: reading every earlier one again would make a
        // host's thousands of rotations quadratic. Set changes nothing when it refuses.
        try {
            settings.Set(canonical, *text);
        } catch (const zok_workflow::SettingError& e) {
            return Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, e.what());
        }
        // Recorded only after Set has accepted it: a refused text in this list would make every
        // later rebuild throw.
        settingTexts.emplace_back(canonical, *text);
        return ZOK_HDRI_LIGHTS_OK;
    }
    // The change is tried on a copy, so a refusal leaves the handle's own list as it was.
    auto texts = settingTexts;
    if (info->kind != zok_workflow::SettingKind::Rotations || !text) {
        // A rotation with a text has already returned, so for rotations this drops them all, and
        // for other settings it drops the old value. A new value then goes to the end: threshold,
        // lights becomes lights, threshold when threshold is set again.
        std::erase_if(texts, [&](const auto& entry) { return entry.first == canonical; });
    }
    if (text) {
        texts.emplace_back(canonical, *text);
    }
    try {
        // SettingsFrom builds a separate object, so if it throws, the assignment never happens and
        // the old settings remain.
        settings = SettingsFrom(texts);
    } catch (const zok_workflow::SettingError& e) {
        return Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, e.what());
    }
    settingTexts = std::move(texts);
    return ZOK_HDRI_LIGHTS_OK;
}

void zok_hdri_lights::ResetSettings() {
    settingTexts.clear();
    settings = SettingsFrom(settingTexts);
}

extern "C" {

// Null past the end lets a host list the names by counting up from 0 until it gets null.
const char* zok_hdri_lights_setting_name(int index) {
    const auto table = zok_workflow::ExtractionSettingTable();
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) {
        return nullptr;
    }
    // The table's names are string literals, whole and so terminated.
    return table[static_cast<std::size_t>(index)].name.data();
}

int zok_hdri_lights_set(zok_hdri_lights* handle, const char* name, const char* value) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        if (name == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "set: null setting name");
        }
        // A null value restores the default, or drops all rotations; an empty string is still a
        // value and goes on to be parsed.
        return h.ChangeSetting(name,
                               value == nullptr ? std::nullopt : std::optional<std::string>(value));
    });
}

int zok_hdri_lights_get_setting(const zok_hdri_lights* handle, const char* name, char* buffer,
                                size_t buffer_size, size_t* length) {
    return Guarded(handle, [&](const zok_hdri_lights& h) {
        if (name == nullptr || zok_workflow::FindSetting(name) == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "unknown setting " + zok_workflow::Quoted(name ? name : "(null)"));
        }
        const std::string text = h.settings.ValueText(name);
        // Written before the buffer is tested, so a caller may pass a null buffer, take the length
        // from the failing call, and come back with length + 1 bytes.
        if (length != nullptr) {
            *length = text.size();
        }
        // The terminator needs a byte too: a text of 3 characters is refused with a buffer of 3
        // and fits one of 4. Nothing is copied on refusal.
        if (buffer == nullptr || buffer_size <= text.size()) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          std::string(name) + ": the buffer holds fewer than " +
                              std::to_string(text.size() + 1) + " bytes");
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_reset_settings(zok_hdri_lights* handle) {
    return Guarded(handle, [](zok_hdri_lights& h) {
        h.ResetSettings();
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_set_threshold(zok_hdri_lights* handle, float threshold) {
    return Change(handle, "threshold", ShortestText(threshold));
}

int zok_hdri_lights_set_threshold_relative(zok_hdri_lights* handle, float fraction) {
    return Change(handle, "threshold-relative", ShortestText(fraction));
}

int zok_hdri_lights_set_lights_to_keep(zok_hdri_lights* handle, int32_t lights) {
    // Any negative count means all lights, while 0 is passed on as a count of its own.
    return Change(handle, "lights", lights < 0 ? "all" : std::to_string(lights));
}

int zok_hdri_lights_set_min_share(zok_hdri_lights* handle, float share) {
    return Change(handle, "min-share", ShortestText(share));
}

int zok_hdri_lights_set_min_pixels(zok_hdri_lights* handle, int32_t pixels) {
    return Change(handle, "min-pixels", std::to_string(pixels));
}

int zok_hdri_lights_set_mode(zok_hdri_lights* handle, int32_t mode) {
    return Change(handle, "mode", std::to_string(mode));
}

int zok_hdri_lights_set_reduction(zok_hdri_lights* handle, int32_t factor) {
    return Change(handle, "reduction", std::to_string(factor));
}

int zok_hdri_lights_set_blur(zok_hdri_lights* handle, int on) {
    // The setting is worded as a negation, so the switch is turned round: on = 1 stores "false"
    // for no-blur. The dilation and solid angle switches do the same.
    return Change(handle, "no-blur", Flag(on == 0));
}

int zok_hdri_lights_set_dilate(zok_hdri_lights* handle, int on) {
    return Change(handle, "no-dilate", Flag(on == 0));
}

int zok_hdri_lights_set_dilation_passes(zok_hdri_lights* handle, int32_t passes) {
    return Change(handle, "dilation-passes", std::to_string(passes));
}

int zok_hdri_lights_set_solid_angle(zok_hdri_lights* handle, int on) {
    return Change(handle, "no-solid-angle", Flag(on == 0));
}

int zok_hdri_lights_set_dome(zok_hdri_lights* handle, float height, float radius) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        // Each ChangeSetting commits by itself, so the height is already in place when the radius
        // is tried; this copy allows it to be taken back.
        const auto before = h.settingTexts;
        int code = h.ChangeSetting("dome-height", ShortestText(height));
        if (code == ZOK_HDRI_LIGHTS_OK) {
            code = h.ChangeSetting("dome-radius", ShortestText(radius));
        }
        if (code != ZOK_HDRI_LIGHTS_OK) {  // both or neither
            h.settingTexts = before;
            // The saved texts were accepted before, so rebuilding from them restores the earlier
            // settings. The last error still tells which value was refused.
            h.settings = SettingsFrom(before);
        }
        return code;
    });
}

int zok_hdri_lights_set_orientation(zok_hdri_lights* handle, const double matrix[12]) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        if (matrix == nullptr) {
            // Null removes the stored orientation and so brings back its default.
            return h.ChangeSetting("orientation", std::nullopt);
        }
        std::string text;
        // The 12 numbers are joined by commas in array order, with no comma before the first, and
        // stored as one setting, so they are accepted or refused together.
        for (int i = 0; i < 12; ++i) {
            if (i > 0) {
                text += ',';
            }
            text += ShortestText(matrix[i]);
        }
        return h.ChangeSetting("orientation", text);
    });
}

int zok_hdri_lights_rotate(zok_hdri_lights* handle, char axis, double degrees) {
    // The text is the axis character, a colon and the angle. Repeated calls add rotations in call
    // order instead of replacing the last one.
    return Change(handle, "rotate", std::string(1, axis) + ":" + ShortestText(degrees));
}

int zok_hdri_lights_set_repair_non_finite(zok_hdri_lights* handle, int on) {
    // Passed on as it is, unlike the switches whose setting names begin with "no-".
    return Change(handle, "repair-non-finite", Flag(on));
}

}  // extern "C"

/*
 * Translates extraction settings between their typed form and the name and value pairs of a query,
 * and writes settings, queries and the setting table as JSON. Both QueryOfSettings and
 * SettingTableJson walk ExtractionSettingTable, so a setting added there reaches them without a
 * change here. The JSON is put together by hand, with strings and numbers passed through the
 * formatters of lights_json.h.
 */
#include "viewer/server/settings_query.h"

#include "files/lights_json.h"

namespace hdri_lights::viewer {

using zok_workflow::SettingInfo;
using zok_workflow::SettingKind;

zok_workflow::ExtractionSettings SettingsFromQuery(const QueryItems& query) {
    zok_workflow::ExtractionSettings settings;
    for (const auto& [name, value] : query) {
        settings.Set(name, value);
    }
    // Runs after the last item, so that it judges the settings together and not a half-filled set.
    settings.Check();
    return settings;
}

QueryItems QueryOfSettings(const zok_workflow::ExtractionSettings& settings) {
    QueryItems query;
    for (const SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
        const std::string name(info.name);
        // Settings left at their defaults stay out, which keeps the query down to what was chosen.
        if (!settings.WasSet(name)) {
            continue;
        }
        if (info.kind != SettingKind::Rotations) {
            query.emplace_back(name, settings.ValueText(name));
            continue;
        }
        // Rotations are a list, so each one becomes an item of its own under the same name, axis
        // before angle, in the order they are stored.
        for (const zok_workflow::Rotation& rotation : settings.rotations) {
            query.emplace_back(
                name, std::string(1, rotation.axis) + ":" + FormatJsonNumber(rotation.degrees));
        }
    }
    return query;
}

std::string QueryItemsJson(const QueryItems& query) {
    std::string out = "[";
    for (const auto& [name, value] : query) {
        // The opening bracket alone has length 1, so a longer text means an item came before and a
        // comma is due. Two items give [["a", "1"], ["b", "2"]].
        out += (out.size() > 1 ? ", [" : "[") + FormatJsonString(name) + ", " +
               FormatJsonString(value) + "]";
    }
    return out + "]";
}

std::string SettingsAnswerJson(const zok_workflow::ExtractionSettings& settings) {
    const ZOKMathTransformation orientation = settings.Orientation();
    std::string matrix;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Twelve numbers in one flat array, row by row: the entry at row 1, column 2 is at
            // index 6.
            matrix += (matrix.empty() ? "" : ", ") + FormatJsonNumber(orientation.m[row][column]);
        }
    }
    std::string warnings;
    for (const std::string& warning : settings.Warnings()) {
        warnings += (warnings.empty() ? "" : ", ") + FormatJsonString(warning);
    }
    return "{\"settings\": " + settings.ToJson() + ", \"orientation\": [" + matrix +
           "], \"warnings\": [" + warnings + "]}\n";
}

std::string SettingTableJson() {
    std::string out = "[";
    for (const SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
        out += out.size() > 1 ? ", " : "";
        out += "{\"name\": " + FormatJsonString(info.name);
        out += ", \"kind\": " + FormatJsonString(zok_workflow::SettingKindName(info.kind));
        out += ", \"valueName\": " + FormatJsonString(info.valueName);
        out += ", \"default\": " + FormatJsonString(info.defaultText);
        out += ", \"range\": " + FormatJsonString(info.range);
        out += ", \"help\": " + FormatJsonString(info.help) + "}";
    }
    return out + "]\n";
}

}  // namespace hdri_lights::viewer

// The viewer's query target: the bytes as the decoded parameters of a request, items split at
// '&' and each at its first '=' (any byte may stand in a name or a value), through the
// reading the viewer's API gives every request. A query either reads or is refused with a
// SettingError; one that reads gives its settings back as a query that reads to the same
// settings, and every answer built from it is made.
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_entries.h"
#include "viewer/server/settings_query.h"
#include "workflow/workflow_errors.h"

namespace zok_fuzz {

std::string FuzzViewerQuery(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hdri_lights::viewer::QueryItems query;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view item = text.substr(start, end - start);
        const std::size_t equals = item.find('=');
        query.emplace_back(std::string(item.substr(0, equals)),
                           equals == std::string_view::npos ? std::string()
                                                            : std::string(item.substr(equals + 1)));
        start = end + 1;
    }
    try {
        const zok_workflow::ExtractionSettings settings =
            hdri_lights::viewer::SettingsFromQuery(query);
        const hdri_lights::viewer::QueryItems again =
            hdri_lights::viewer::QueryOfSettings(settings);
        const zok_workflow::ExtractionSettings reread =
            hdri_lights::viewer::SettingsFromQuery(again);
        if (reread.ToJson() != settings.ToJson()) {
            return "the settings' own query reads to other settings: " + settings.ToJson() +
                   " then " + reread.ToJson();
        }
        if (hdri_lights::viewer::QueryOfSettings(reread) != again) {
            return "the settings' query changes when read again";
        }
        (void)hdri_lights::viewer::SettingsAnswerJson(settings);
        (void)hdri_lights::viewer::QueryItemsJson(query);
    } catch (const zok_workflow::SettingError&) {
        // refused in the tool's words: the answer is a 400
    }
    return {};
}

}  // namespace zok_fuzz

// The extraction settings of a request: the workflow's settings by their long option names as
// query parameters (`threshold=1.2&lights=all&no-blur=1&rotate=z:30&rotate=x:10`), each read
// by ExtractionSettings::Set exactly as the tool reads its options, so that the server and the
// tool agree by construction.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "workflow/extraction_settings.h"

namespace hdri_lights::viewer {

/// Query parameters in the order given: name and decoded value.
using QueryItems = std::vector<std::pair<std::string, std::string>>;

/// The settings the query gives, read and checked. Throws zok_workflow::SettingError, with
/// the message the tool gives for the same option, for a name that is no setting, a value
/// that does not read or a combination that makes no sense.
zok_workflow::ExtractionSettings SettingsFromQuery(const QueryItems& query);

/// The settings that were given a value, as query parameters in the table's order (a flag as
/// "true", each rotation on its own).
QueryItems QueryOfSettings(const zok_workflow::ExtractionSettings& settings);

/// Query parameters as JSON: [["threshold", "2"], ["rotate", "z:30"], ...].
std::string QueryItemsJson(const QueryItems& query);

/// What /api/settings answers: {"settings": the settings record (ToJson), "orientation": the
/// matrix the component gets (3 x 4, row-major), "warnings": [sentences]}.
std::string SettingsAnswerJson(const zok_workflow::ExtractionSettings& settings);

/// The settings table as JSON, for the page's controls: [{"name": "threshold", "kind":
/// "float", "valueName": "F", "default": "1.4", "range": "...", "help": "..."}, ...].
std::string SettingTableJson();

}  // namespace hdri_lights::viewer

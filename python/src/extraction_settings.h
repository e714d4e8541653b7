// The keyword settings of an extraction, read through the workflow's settings table, so that
// they mean what the tool's options mean, with the same defaults, ranges and messages.
//
// A keyword is a setting's long option name with '_' for '-' (`threshold`, `dome_height`,
// `no_blur`, `min_share`). Its value becomes the text the tool would read:
// - a flag (`no_blur`) takes True or False;
// - a number takes an int, or a float written as its shortest round-trip decimal (repr),
//   which the workflow rounds once to single precision, as the tool rounds what is typed;
// - text (`mode="blackout"`, `lights="all"`, `rotate="z:30"`) is taken as it stands;
// - `rotate` takes a list of rotations too, `orientation` a sequence of twelve numbers;
// - None leaves the setting at its default.
#pragma once

#include <pybind11/pybind11.h>

#include "workflow/extraction_settings.h"

namespace hdri_lights_python {

namespace py = pybind11;

/// The checked settings for `keywords`, their warnings issued as Python warnings. TypeError
/// for an unknown keyword or a value of the wrong type, ValueError with the workflow's message
/// (naming the keyword) for a value it refuses.
/// `function` ("extract()") is the Python function the keywords were given to, as Python's own
/// TypeError names it.
zok_workflow::ExtractionSettings SettingsFromKeywords(const py::kwargs& keywords,
                                                      std::string_view function);

/// `message` with each option name ("--min-share") written as the keyword ("min_share").
std::string WithKeywords(std::string message);

/// Issues each of `warnings` as a UserWarning.
void IssueWarnings(const std::vector<std::string>& warnings);

}  // namespace hdri_lights_python

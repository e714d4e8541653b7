// The tool's warnings and notes on standard error, "hdri-lights: warning: ..." and
// "hdri-lights: note: ...", unless --quiet turned them off (errors are always said).
#pragma once

#include <string>
#include <vector>

#include "workflow/result_warnings.h"

namespace hdri_lights {

/// With `quiet`, no warning or note is printed from here on.
void SetQuiet(bool quiet);

/// Each warning as "hdri-lights: warning: ..." on standard error, unless quiet.
void PrintWarnings(const std::vector<std::string>& warnings);
void PrintWarnings(const std::vector<zok_workflow::ImageWarning>& warnings);

/// `text` as "hdri-lights: note: ..." on standard error, unless quiet.
void PrintNote(const std::string& text);

}  // namespace hdri_lights

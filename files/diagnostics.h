// The tool's warnings and notes on standard error, "hdri-lights: warning: ..." and
// "hdri-lights: note: ...", unless --quiet turned both off (errors are always said).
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

/// Each note as "hdri-lights: note: ..." on standard error, unless quiet.
void PrintNotes(const std::vector<zok_workflow::ImageWarning>& notes);

}  // namespace hdri_lights

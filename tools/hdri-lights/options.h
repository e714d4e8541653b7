// Options shared by `extract` and `batch`: the text of each option as given, and its reading
// into the component's parameters record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "tools/hdri-lights/tool_errors.h"

namespace hdri_lights {

/// The extraction options of one command, kept as text until they are read, so that a
/// number that does not parse is reported with the option's name and our own wording.
struct ExtractionOptions {
    std::string threshold;
    std::string lights;
    std::string mode;
    std::string reduction;
    std::string dilationPasses;
    std::string domeHeight;
    std::string domeRadius;
    std::string orientation;
    std::vector<std::string> rotations;
    bool noBlur = false;
    bool noDilate = false;
    bool noSolidAngle = false;

    /// The command the options were added to; its counts say which options were given.
    const CLI::App* command = nullptr;
};

/// Adds every extraction option to `command`, bound to `options`.
void AddExtractionOptions(CLI::App& command, ExtractionOptions& options);

/// The parameters record for the given options, starting from the component's defaults.
/// Throws UsageError naming the option for a value that does not read.
ZOKVisHDRILightParameters BuildParameters(const ExtractionOptions& options);

// Readers of single values. Each takes the whole text (no surrounding blanks) and throws
// UsageError with a message that starts with `option`.

/// A float rounded once from the decimal text, as std::from_chars does; finite only.
float ReadFloat(std::string_view option, const std::string& text);
/// A double, as strtod reads it; finite only.
double ReadDouble(std::string_view option, const std::string& text);
/// A signed 32-bit integer in decimal.
int32_t ReadInt(std::string_view option, const std::string& text);

}  // namespace hdri_lights

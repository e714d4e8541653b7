// Options shared by `extract` and `batch`: one command-line option per row of the workflow's
// settings table and of the files library's output options, kept as text until they are read,
// so that a value that does not read is reported with the option's name and the same words as
// every other front.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "files/output_options.h"
#include "workflow/extraction_settings.h"

namespace hdri_lights {

/// The extraction options of one command as given.
struct ExtractionOptions {
    std::map<std::string, std::string> values;  // by long name, options with a value
    std::map<std::string, bool> flags;          // by long name
    std::vector<std::string> rotations;

    /// The command the options were added to; its counts say which options were given.
    const CLI::App* command = nullptr;
};

/// Adds every extraction option to `command`, bound to `options`.
void AddExtractionOptions(CLI::App& command, ExtractionOptions& options);

/// The output options of one command as given.
struct OutputOptions {
    std::map<std::string, std::string> values;  // by long name, options with a value
    std::map<std::string, bool> flags;          // by long name
    const CLI::App* command = nullptr;

    /// Those given, as the files library reads them.
    OptionTexts Given() const;
};

/// Adds the output options `rows` to `command`, bound to `options`.
void AddOutputOptions(CLI::App& command, const std::vector<OutputOption>& rows,
                      OutputOptions& options);

/// Adds --quiet to `command`, bound to `quiet`.
void AddQuietFlag(CLI::App& command, bool& quiet);

/// The value of the count option `name` (`--jobs`) given as `text`, or `fallback` when it was
/// not given. Throws UsageError for a value that is not a whole number of at least 1.
int32_t ReadCountOption(const CLI::App& command, const std::string& name, const std::string& text,
                        int32_t fallback);

/// The settings for the given options, read and checked. Throws UsageError naming the option
/// for a value that does not read or makes no sense.
zok_workflow::ExtractionSettings BuildSettings(const ExtractionOptions& options);

}  // namespace hdri_lights

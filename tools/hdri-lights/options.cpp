/*
 * Turns tables of settings into CLI11 options and turns what was given back into checked values.
 * The Add functions run before the parse: they bind each option to a text or flag slot and
 * remember the command. After the parse, BuildSettings and OutputOptions::Given ask that command's
 * counts which options were given, so an absent option is not mistaken for an empty one. Text is
 * converted only in this second step, where a SettingError becomes a UsageError. The option
 * structs and the command must therefore outlive both steps.
 */
#include "tools/hdri-lights/options.h"

#include "files/run_errors.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

using zok_workflow::SettingInfo;
using zok_workflow::SettingKind;

namespace {

// A flag gets no default in its help, and neither does a setting whose default text is empty.
std::string HelpFor(const SettingInfo& info) {
    std::string help(info.help);
    if (!info.defaultText.empty() && info.kind != SettingKind::Flag) {
        help += " (default " + std::string(info.defaultText) + ")";
    }
    return help;
}

}  // namespace

// Creates the map entry for each row while binding it. References into a std::map stay valid as
// more entries are added, which is what lets CLI11 hold them until the parse; `options` itself
// must not be copied or moved in between.
void AddExtractionOptions(CLI::App& command, ExtractionOptions& options) {
    options.command = &command;
    command.footer(
        "Units: --threshold and the map maximum are luminance (0.299 R + 0.587 G + 0.114 B) in "
        "the image's own units; a light's intensity is its removed luminance weighed by each "
        "pixel's solid angle, divided by pi. Both change with the image's resolution (the "
        "detection map is reduced and blurred in pixels, not angles); --threshold-relative F "
        "takes the same share of the map's peak at every resolution, which is not the same "
        "lights; --map-width N gives every image a map about N wide, which is (the README's "
        "Units has the figures).\n"
        "Exit codes: 0 success; 1 an input that cannot be read, an extraction that failed or "
        "is not finite, an output that cannot be written; 2 a usage error, found before any "
        "work; 130 or 143 interrupted (SIGINT, SIGTERM), temporary files removed.");
    for (const SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
        const std::string name(info.name);
        const std::string option = "--" + name;
        switch (info.kind) {
            case SettingKind::Flag:
                command.add_flag(option, options.flags[name], HelpFor(info));
                break;
            case SettingKind::Rotations:
                // The option may be repeated: expected(1) gives each occurrence one value, so it
                // does not swallow the arguments after it, and take_all keeps every occurrence in
                // the order given.
                command.add_option(option, options.rotations, HelpFor(info))
                    ->type_name(std::string(info.valueName))
                    ->expected(1)
                    ->take_all();
                break;
            default:
                command.add_option(option, options.values[name], HelpFor(info))
                    ->type_name(std::string(info.valueName));
                break;
        }
    }
}

// `name` is the option with its dashes, since it serves both for the lookup in `command` and as
// the start of the error message. The fallback is returned unchecked; a given "0" reads as a
// number but is refused by the range test.
int32_t ReadCountOption(const CLI::App& command, const std::string& name, const std::string& text,
                        int32_t fallback) {
    if (command.count(name) == 0) {
        return fallback;
    }
    int32_t value = 0;
    try {
        value = zok_workflow::ReadInt(name, text);
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    }
    if (value < 1) {
        throw UsageError(name + ": must be at least 1, got " + text);
    }
    return value;
}

void AddOutputOptions(CLI::App& command, const std::vector<OutputOption>& rows,
                      OutputOptions& options) {
    options.command = &command;
    for (const OutputOption& row : rows) {
        // A row without a value name takes no value and becomes a flag.
        if (row.valueName.empty()) {
            command.add_flag("--" + row.name, options.flags[row.name], row.help);
        } else {
            command.add_option("--" + row.name, options.values[row.name], row.help)
                ->type_name(row.valueName);
        }
    }
}

// Goes by the parse counts and not by the stored text, so a value given as empty text is still
// passed on. Flags appear with an empty text, their presence being the message. Without a command
// the result is empty.
OptionTexts OutputOptions::Given() const {
    OptionTexts given;
    for (const auto& [name, value] : values) {
        if (command != nullptr && command->count("--" + name) > 0) {
            given.emplace(name, value);
        }
    }
    for (const auto& [name, set] : flags) {
        if (command != nullptr && command->count("--" + name) > 0) {
            given.emplace(name, "");
        }
    }
    return given;
}

void AddQuietFlag(CLI::App& command, bool& quiet) {
    command.add_flag("--quiet", quiet,
                     "Print no warnings or notes on standard error (errors are still printed)");
}

// Walks the same table as AddExtractionOptions, so settings are applied in table order, whatever
// the order on the command line. Options that were not given are never set and keep the defaults
// of ExtractionSettings.
zok_workflow::ExtractionSettings BuildSettings(const ExtractionOptions& options) {
    zok_workflow::ExtractionSettings settings;
    try {
        for (const SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
            const std::string name(info.name);
            if (info.kind == SettingKind::Flag) {
                if (options.flags.count(name) > 0 && options.flags.at(name)) {
                    settings.Set(name, "true");
                }
            } else if (info.kind == SettingKind::Rotations) {
                for (const std::string& rotation : options.rotations) {
                    settings.Set(name, rotation);
                }
            } else if (options.command != nullptr && options.command->count("--" + name) > 0) {
                // The at() relies on AddExtractionOptions having made an entry for every row that
                // is neither a flag nor rotations.
                settings.Set(name, options.values.at(name));
            }
        }
        // Checked once everything is set, and inside the try, so that its SettingError is also
        // turned into a UsageError.
        settings.Check();
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    }
    return settings;
}

}  // namespace hdri_lights

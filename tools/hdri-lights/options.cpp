#include "tools/hdri-lights/options.h"

#include "tools/hdri-lights/tool_errors.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

using zok_workflow::SettingInfo;
using zok_workflow::SettingKind;

namespace {

std::string HelpFor(const SettingInfo& info) {
    std::string help(info.help);
    if (!info.defaultText.empty() && info.kind != SettingKind::Flag) {
        help += " (default " + std::string(info.defaultText) + ")";
    }
    return help;
}

}  // namespace

void AddExtractionOptions(CLI::App& command, ExtractionOptions& options) {
    options.command = &command;
    for (const SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
        const std::string name(info.name);
        const std::string option = "--" + name;
        switch (info.kind) {
            case SettingKind::Flag:
                command.add_flag(option, options.flags[name], HelpFor(info));
                break;
            case SettingKind::Rotations:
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
                settings.Set(name, options.values.at(name));
            }
        }
        settings.Check();
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    }
    return settings;
}

}  // namespace hdri_lights

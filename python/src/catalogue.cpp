#include "catalogue.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <pybind11/stl.h>
#include <CLI/CLI.hpp>

#include "extraction_settings.h"
#include "tools/hdri-lights/batch_item.h"
#include "tools/hdri-lights/batch_outputs.h"
#include "tools/hdri-lights/catalogue_listing.h"
#include "tools/hdri-lights/catalogue_manifest.h"
#include "tools/hdri-lights/image_outputs.h"
#include "tools/hdri-lights/memory_budget.h"
#include "tools/hdri-lights/scene_exports.h"
#include "tools/hdri-lights/tool_errors.h"
#include "tools/hdri-lights/utf8_paths.h"

namespace hdri_lights_python {

namespace py = pybind11;

namespace {

const char* KindName(zok_workflow::SettingKind kind) {
    switch (kind) {
        case zok_workflow::SettingKind::Float:
            return "float";
        case zok_workflow::SettingKind::Integer:
            return "integer";
        case zok_workflow::SettingKind::Lights:
            return "lights";
        case zok_workflow::SettingKind::Mode:
            return "mode";
        case zok_workflow::SettingKind::Flag:
            return "flag";
        case zok_workflow::SettingKind::Matrix:
            return "matrix";
        case zok_workflow::SettingKind::Rotations:
            break;
    }
    return "rotations";
}

/// The output options of `batch`, declared by the tool's own functions.
struct OutputOptions {
    CLI::App command{"batch outputs"};
    bool processed = false;
    bool previews = false;
    hdri_lights::ExportOptions exports;
    hdri_lights::ImageOutputOptions image;

    OutputOptions() {
        command.set_help_flag();
        hdri_lights::AddBatchOutputFlags(command, processed, previews);
        hdri_lights::AddExportOptions(command, exports, true);
        hdri_lights::AddImageOutputOptions(command, image);
    }
};

/// What batch writes for each input, read from its output options as they would be typed.
struct OutputRequest {
    hdri_lights::BatchOutputKinds kinds;
    hdri_lights::ExportPlan exports;
    hdri_lights::ImageOutputFormat how;
};

/// Reads `arguments` ("--processed", "--pixel-type", "half", ...) as batch reads them.
/// ValueError with the tool's message for one it refuses.
OutputRequest ReadOutputArguments(const std::vector<std::string>& arguments,
                                  const zok_workflow::ExtractionSettings& settings) {
    OutputOptions options;
    OutputRequest request;
    try {
        // CLI11 takes a vector of arguments last first
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        options.command.parse(reversed);
        request.exports = hdri_lights::ReadExportOptions(options.command, options.exports,
                                                         !settings.noSolidAngle, true);
        request.how = hdri_lights::ReadImageOutputOptions(options.image);
    } catch (const CLI::ParseError& e) {
        throw py::value_error(e.what());
    } catch (const hdri_lights::UsageError& e) {
        throw py::value_error(e.what());
    }
    request.kinds.processed = options.processed;
    request.kinds.preview = options.previews;
    for (const hdri_lights::ExportPlan::File& file : request.exports.files) {
        request.kinds.exportExtensions.push_back(file.path);
    }
    return request;
}

}  // namespace

void AddCatalogueFunctions(py::module_& module) {
    module.def(
        "_list_catalogue",
        [](const std::vector<std::string>& inputs) {
            std::vector<std::pair<std::string, std::string>> entries;
            try {
                for (const hdri_lights::CatalogueEntry& entry :
                     hdri_lights::ListCatalogue(inputs, false)) {
                    entries.emplace_back(entry.source, entry.relative);
                }
            } catch (const hdri_lights::UsageError& e) {
                throw py::value_error(e.what());
            }
            return entries;
        },
        py::arg("inputs"),
        "(source, relative path) of every input, sorted by relative path, as batch lists them.");
    module.def(
        "_header_pixels",
        [](const std::vector<std::string>& sources) {
            const py::gil_scoped_release unlocked;
            std::vector<uint64_t> pixels;
            pixels.reserve(sources.size());
            for (const std::string& source : sources) {
                pixels.push_back(hdri_lights::HeaderPixelCount(source).value_or(0));
            }
            return pixels;
        },
        py::arg("sources"),
        "The pixels of each file from its header alone, as batch reserves memory for it; 0 when "
        "the header does not say.");
    module.def(
        "_output_options",
        []() {
            const OutputOptions options;
            py::list rows;
            for (const CLI::Option* option : options.command.get_options()) {
                if (option->get_lnames().empty()) {
                    continue;
                }
                rows.append(py::make_tuple(option->get_lnames().front(),
                                           option->get_expected_min() == 0, option->get_type_name(),
                                           option->get_description()));
            }
            return rows;
        },
        "(name, is a flag, value name, help) of batch's output options.");
    module.def(
        "_check_outputs",
        [](const std::string& caller, const std::vector<std::string>& inputs,
           const std::string& out, const std::vector<std::string>& arguments,
           const py::kwargs& settings) {
            const OutputRequest request =
                ReadOutputArguments(arguments, SettingsFromKeywords(settings, caller));
            try {
                const std::vector<hdri_lights::CatalogueEntry> catalogue =
                    hdri_lights::ListCatalogue(inputs, false);
                const std::filesystem::path outPath = hdri_lights::PathFromUtf8(out);
                hdri_lights::RefuseBatchOutputsOverInputs(
                    inputs, catalogue,
                    hdri_lights::NameBatchOutputs(catalogue, outPath, request.kinds), outPath,
                    request.kinds);
            } catch (const hdri_lights::UsageError& e) {
                throw py::value_error(e.what());
            }
        },
        py::arg("caller"), py::arg("inputs"), py::arg("out"), py::arg("arguments"),
        "ValueError for settings or output options batch refuses, or outputs it would not write "
        "over the inputs or among them.");
    module.def(
        "_process_input",
        [](const std::string& caller, const std::string& source, const std::string& relative,
           const std::string& out, bool force, const std::vector<std::string>& arguments,
           const py::kwargs& keywords) {
            const zok_workflow::ExtractionSettings settings =
                SettingsFromKeywords(keywords, caller);
            const OutputRequest request = ReadOutputArguments(arguments, settings);
            const py::gil_scoped_release unlocked;
            hdri_lights::BatchPlan plan;
            plan.settings = settings;
            plan.exports = request.exports;
            plan.how = request.how;
            plan.force = force;
            const hdri_lights::BatchItem item = hdri_lights::NameBatchOutputs(
                {{source, relative}}, hdri_lights::PathFromUtf8(out), request.kinds)[0];
            // One instance per worker thread, kept for its next inputs, as batch keeps them
            thread_local zok_workflow::Instance instance;
            const hdri_lights::ItemReport report = hdri_lights::ProcessItem(item, plan, instance);
            return std::make_tuple(std::string(hdri_lights::StatusOf(report.outcome)),
                                   report.message, report.lights,
                                   zok_workflow::WarningTexts(report.warnings),
                                   zok_workflow::WarningTexts(report.notes));
        },
        py::arg("caller"), py::arg("source"), py::arg("relative"), py::arg("out"), py::arg("force"),
        py::arg("arguments"),
        "Does one input as batch does (skips it when up to date, else writes its outputs); "
        "(status, message, lights, warnings, notes).");
    module.def(
        "_manifest_name",
        [](std::size_t index, std::size_t count) {
            return hdri_lights::ManifestName({index, count});
        },
        py::arg("index") = 0, py::arg("count") = 1, "The manifest's file name for a shard.");
    module.def(
        "_manifest_line",
        [](const std::string& path, const std::string& status, const std::string& error,
           int64_t lights, int64_t ms, const std::vector<std::string>& warnings,
           const std::vector<std::string>& notes) {
            return hdri_lights::ManifestLine({path, status, error, lights, ms, warnings, notes});
        },
        py::arg("path"), py::arg("status"), py::arg("error"), py::arg("lights"), py::arg("ms"),
        py::arg("warnings") = std::vector<std::string>(),
        py::arg("notes") = std::vector<std::string>(),
        "One line of the manifest, newline included.");
    module.def(
        "_settings_table",
        []() {
            py::list rows;
            for (const zok_workflow::SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
                rows.append(py::make_tuple(std::string(info.name), KindName(info.kind),
                                           std::string(info.valueName), std::string(info.help)));
            }
            return rows;
        },
        "(name, kind, value name, help) of every extraction setting, as the tool's options.");
}

}  // namespace hdri_lights_python

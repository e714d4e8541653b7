/*
 * Registers private Python functions that pass their arguments to the hdri_lights batch code and
 * turn its results into lists and tuples. A driver can list the inputs, check the outputs once for
 * the whole catalogue, process each input in a worker and format the manifest lines. Settings and
 * output arguments are parsed afresh in every call that takes them, so a worker needs nothing from
 * an earlier call but its thread's cached instance. Where the batch code's UsageError is caught,
 * it becomes a ValueError with the same text.
 */
#include "catalogue.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "extraction_settings.h"
#include "files/batch_item.h"
#include "files/batch_outputs.h"
#include "files/catalogue_listing.h"
#include "files/catalogue_manifest.h"
#include "files/image_outputs.h"
#include "files/memory_budget.h"
#include "files/output_options.h"
#include "files/run_errors.h"
#include "files/scene_exports.h"
#include "files/utf8_paths.h"

namespace hdri_lights_python {

namespace py = pybind11;

namespace {

/// What batch writes for each input, read from its output options as they would be typed.
struct OutputRequest {
    // Filled last, because which kinds are written depends on the exports too.
    hdri_lights::BatchOutputKinds kinds;
    hdri_lights::ExportPlan exports;
    hdri_lights::ImageOutputFormat how;
};

/// Reads `arguments` ("--processed", "--pixel-type", "half", ...) as batch reads them.
/// ValueError with the tool's message for one it refuses.
OutputRequest ReadOutputArguments(const std::vector<std::string>& arguments,
                                  const zok_workflow::ExtractionSettings& settings) {
    OutputRequest request;
    try {
        // The arguments are checked against batch's own option table, so an option that belongs to
        // another verb is not read here by its rules.
        const hdri_lights::OptionTexts given = hdri_lights::ReadOptionArguments(
            arguments, hdri_lights::OutputOptionTable(hdri_lights::OutputVerb::Batch));
        // The exports are told whether solid angles are computed, which is why the extraction
        // settings must be read before the output arguments.
        request.exports = hdri_lights::ReadExportOptions(given, !settings.noSolidAngle,
                                                         hdri_lights::OutputVerb::Batch, true);
        request.how = hdri_lights::ReadImageOutputOptions(given);
        // Takes the finished exports as input, so it has to follow ReadExportOptions.
        request.kinds = hdri_lights::ReadBatchOutputKinds(given, request.exports);
    } catch (const hdri_lights::UsageError& e) {
        throw py::value_error(e.what());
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
                // Runs with the GIL held, and the listing lives until the loop ends. A UsageError
                // part way discards the entries gathered so far.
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
            // The sources are already C++ strings and the vector becomes a Python list only after
            // the lambda returns, so no Python object is touched while other Python threads run.
            const py::gil_scoped_release unlocked;
            std::vector<uint64_t> pixels;
            pixels.reserve(sources.size());
            for (const std::string& source : sources) {
                // A file without a count still gets an entry, which keeps the result in step with
                // the sources: if the second of three is unknown, the list reads like [2048, 0,
                // 512].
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
            py::list rows;
            for (const hdri_lights::OutputOption& option :
                 hdri_lights::OutputOptionTable(hdri_lights::OutputVerb::Batch)) {
                // An option that names no value is a flag, so the second field is true exactly
                // when the third is empty.
                rows.append(py::make_tuple(option.name, option.valueName.empty(), option.valueName,
                                           option.help));
            }
            return rows;
        },
        "(name, is a flag, value name, help) of batch's output options.");
    module.def(
        "_check_outputs",
        [](const std::string& caller, const std::vector<std::string>& inputs,
           const std::string& out, const std::vector<std::string>& arguments,
           const py::kwargs& settings) {
            // Settings are converted first, so a bad keyword is reported before a bad output
            // option. This also issues the settings' warnings.
            const OutputRequest request =
                ReadOutputArguments(arguments, SettingsFromKeywords(settings, caller));
            try {
                const std::vector<hdri_lights::CatalogueEntry> catalogue =
                    hdri_lights::ListCatalogue(inputs, false);
                const std::filesystem::path outPath = hdri_lights::PathFromUtf8(out);
                // The outputs of the whole catalogue are named together, so an output of one input
                // that falls on another input can be found. A single-input call could not see
                // that.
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
            // Both parsing steps need the GIL: they read Python objects and may issue warnings or
            // raise. It is released only after them, for the long work below.
            const zok_workflow::ExtractionSettings settings =
                SettingsFromKeywords(keywords, caller);
            const OutputRequest request = ReadOutputArguments(arguments, settings);
            const py::gil_scoped_release unlocked;
            hdri_lights::BatchPlan plan;
            plan.settings = settings;
            plan.exports = request.exports;
            plan.how = request.how;
            plan.force = force;
            // A worker killed while writing this input left its temporaries; the input redone
            // here removes them, as batch's resume does
            hdri_lights::LeftoverTemporaries leftovers;
            // The plan holds only a pointer, so leftovers has to stay alive until ProcessItem
            // returns.
            plan.leftovers = &leftovers;
            // The catalogue passed here has a single entry, so element 0 is this input's item. It
            // is copied out of the temporary vector, which is gone after this statement.
            const hdri_lights::BatchItem item = hdri_lights::NameBatchOutputs(
                {{source, relative, {}}}, hdri_lights::PathFromUtf8(out), request.kinds)[0];
            // One instance per worker thread, kept for its next inputs, as batch keeps them
            thread_local zok_workflow::Instance instance;
            // The thread's instance is reused by later calls on the same thread, even for other
            // outputs or settings, so the settings must come from the plan each time.
            const hdri_lights::ItemReport report = hdri_lights::ProcessItem(item, plan, instance);
            // A tuple of C++ values, not a py::tuple, because the GIL is still released here. It
            // is converted once the lambda has returned and the GIL is held again.
            return std::make_tuple(std::string(hdri_lights::StatusOf(report.outcome)),
                                   report.message, report.lights,
                                   zok_workflow::WarningTexts(report.warnings));
        },
        py::arg("caller"), py::arg("source"), py::arg("relative"), py::arg("out"), py::arg("force"),
        py::arg("arguments"),
        "Does one input as batch does (skips it when up to date, else writes its outputs); "
        "(status, message, lights, warnings).");
    module.def(
        "_manifest_name",
        [](std::size_t index, std::size_t count) {
            // The defaults, index 0 of 1, describe a run that is not split into shards. The index
            // counts from 0.
            return hdri_lights::ManifestName({index, count});
        },
        py::arg("index") = 0, py::arg("count") = 1, "The manifest's file name for a shard.");
    module.def(
        "_manifest_line",
        [](const std::string& path, const std::string& status, const std::string& error,
           int64_t lights, int64_t ms, const std::vector<std::string>& warnings) {
            // The fields are filled by position, so this order must follow the members of the
            // manifest record. Swapping lights and ms would still compile, both being int64_t.
            return hdri_lights::ManifestLine({path, status, error, lights, ms, warnings});
        },
        py::arg("path"), py::arg("status"), py::arg("error"), py::arg("lights"), py::arg("ms"),
        py::arg("warnings") = std::vector<std::string>(),
        "One line of the manifest, newline included.");
    module.def(
        "_settings_table",
        []() {
            py::list rows;
            // Rows keep the order of the settings table, and a setting added to that table appears
            // here without a change.
            for (const zok_workflow::SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
                rows.append(py::make_tuple(std::string(info.name),
                                           zok_workflow::SettingKindName(info.kind),
                                           std::string(info.valueName), std::string(info.help)));
            }
            return rows;
        },
        "(name, kind, value name, help) of every extraction setting, as the tool's options.");
}

}  // namespace hdri_lights_python

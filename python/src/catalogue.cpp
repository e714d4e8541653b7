#include "catalogue.h"

#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "extraction_settings.h"
#include "interface/ZOKVisHDRILightVersion.h"
#include "tools/hdri-lights/catalogue_listing.h"
#include "tools/hdri-lights/catalogue_manifest.h"
#include "tools/hdri-lights/catalogue_record.h"
#include "tools/hdri-lights/output_files.h"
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
        "_json_path",
        [](const std::string& out, const std::string& relative) {
            return hdri_lights::Utf8FromPath(
                       hdri_lights::OutputBase(hdri_lights::PathFromUtf8(out), {"", relative})) +
                   ".json";
        },
        py::arg("out"), py::arg("relative"), "Where batch writes the JSON of an input.");
    module.def(
        "_input_stamp",
        [](const std::string& source) -> std::optional<std::pair<uintmax_t, int64_t>> {
            const std::optional<hdri_lights::InputStamp> stamp =
                hdri_lights::StampOf(hdri_lights::PathFromUtf8(source));
            if (!stamp) {
                return std::nullopt;
            }
            return std::make_pair(stamp->bytes, stamp->modifiedNs);
        },
        py::arg("source"), "(bytes, modifiedNs) of a file, or None when it cannot be read.");
    module.def(
        "_with_input_stamp",
        [](const std::string& json, const std::pair<uintmax_t, int64_t>& stamp) {
            return hdri_lights::WithInputStamp(json, {stamp.first, stamp.second});
        },
        py::arg("json"), py::arg("stamp"), "The JSON with the input's record batch adds.");
    module.def(
        "_up_to_date",
        [](const std::string& source, const std::string& jsonPath,
           const py::kwargs& settings) -> std::optional<std::size_t> {
            const std::string record = SettingsFromKeywords(settings).ToJson();
            const py::gil_scoped_release unlocked;
            const std::optional<hdri_lights::InputStamp> stamp =
                hdri_lights::StampOf(hdri_lights::PathFromUtf8(source));
            if (!stamp) {
                return std::nullopt;
            }
            return hdri_lights::LightsOfTheSameRun(hdri_lights::PathFromUtf8(jsonPath), *stamp,
                                                   record, ZOK_VIS_HDRI_VERSION_STRING);
        },
        py::arg("source"), py::arg("json_path"),
        "The lights recorded when the JSON is up to date for these settings, else None.");
    module.def(
        "_write_text",
        [](const std::string& path, const std::string& text) {
            try {
                const py::gil_scoped_release unlocked;
                hdri_lights::WriteFileAtomically(path, text);
            } catch (const hdri_lights::RunError& e) {
                throw py::value_error(e.what());
            }
        },
        py::arg("path"), py::arg("text"), "Writes a file atomically, as the tool does.");
    module.def(
        "_manifest_name",
        [](std::size_t index, std::size_t count) {
            return hdri_lights::ManifestName({index, count});
        },
        py::arg("index") = 0, py::arg("count") = 1, "The manifest's file name for a shard.");
    module.def(
        "_manifest_line",
        [](const std::string& path, const std::string& status, const std::string& error,
           int64_t lights, int64_t ms) {
            return hdri_lights::ManifestLine({path, status, error, lights, ms});
        },
        py::arg("path"), py::arg("status"), py::arg("error"), py::arg("lights"), py::arg("ms"),
        "One line of the manifest, newline included.");
    module.def(
        "_settings_record",
        [](const py::kwargs& settings) { return SettingsFromKeywords(settings).ToJson(); },
        "The settings record of the JSON; ValueError/TypeError for settings the tool refuses.");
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

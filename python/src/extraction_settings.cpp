/*
 * Turns Python keyword arguments into extraction settings by writing each value as text and
 * passing it to the workflow's own parser. SettingsFromKeywords looks up each name, SetFromValue
 * picks the text form by the setting's kind, and the complete set is checked before its warnings
 * are issued. A wrong type raises TypeError here, while a refused value comes back as a
 * SettingError and leaves as ValueError.
 */
#include "extraction_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "workflow/workflow_errors.h"

namespace hdri_lights_python {

namespace {

using zok_workflow::SettingInfo;
using zok_workflow::SettingKind;

std::string TypeName(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// Turns "min-share" into "min_share".
std::string Keyword(std::string_view name) {
    std::string keyword(name);
    std::replace(keyword.begin(), keyword.end(), '-', '_');
    return keyword;
}

// One value as the text a user would type: the shortest decimal for a float (which the
// workflow then rounds once to single precision), the digits of an integer, text as given.
std::string ValueText(const std::string& keyword, py::handle value) {
    if (py::isinstance<py::str>(value)) {
        return value.cast<std::string>();
    }
    // Python's bool is a subclass of int and would pass the integer test below, so it is kept out
    // and ends in the type error.
    if (!py::isinstance<py::bool_>(value)) {
        if (PyFloat_Check(value.ptr())) {
            return py::repr(value).cast<std::string>();
        }
        // Tested before __float__ because integers have both: 30 gives "30", not "30.0". Integer
        // types other than int pass here too, through __index__.
        if (PyIndex_Check(value.ptr())) {
            return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())))
                .cast<std::string>();
        }
        // For number types that are not Python floats. A numpy float32 of 0.1 widens to
        // 0.10000000149011612, which rounds back to the same single-precision value.
        if (py::hasattr(value, "__float__")) {
            return py::repr(py::float_(py::reinterpret_borrow<py::object>(value)))
                .cast<std::string>();
        }
    }
    throw py::type_error(keyword + ": expected a number or text, got " + TypeName(value));
}

bool IsSequence(py::handle value) {
    return py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value);
}

void SetFromValue(zok_workflow::ExtractionSettings& settings, const SettingInfo& info,
                  const std::string& keyword, py::handle value) {
    if (info.kind == SettingKind::Flag) {
        if (!py::isinstance<py::bool_>(value)) {
            throw py::type_error(keyword + ": expected True or False, got " + TypeName(value));
        }
        if (value.cast<bool>()) {  // as the tool, which sets a flag only when it is given
            settings.Set(info.name, "true");
        }
    } else if (info.kind == SettingKind::Rotations && IsSequence(value)) {
        // Each item is set on its own under the same name, so ["z:30", "z:15"] makes two calls in
        // list order. A single text takes the last branch instead.
        for (const py::handle item : value) {
            settings.Set(info.name, ValueText(keyword, item));
        }
    } else if (info.kind == SettingKind::Matrix && IsSequence(value)) {
        std::string joined;
        bool first = true;
        for (const py::handle item : value) {
            // The sequence becomes one comma-separated text: [1, 0, 0.5] gives "1,0,0.5". The
            // number of items is not checked here.
            joined += (first ? "" : ",") + ValueText(keyword, item);
            first = false;
        }
        settings.Set(info.name, joined);
    } else {
        settings.Set(info.name, ValueText(keyword, value));
    }
}

}  // namespace

std::string WithKeywords(std::string message) {
    return zok_workflow::WithSettingsSpelled(std::move(message), Keyword);
}

void IssueWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        // A nonzero result means a Python exception is already set. It has to be thrown on at
        // once, and the remaining warnings are not issued.
        if (PyErr_WarnEx(PyExc_UserWarning, WithKeywords(warning).c_str(), 1) != 0) {
            throw py::error_already_set();  // warnings turned into errors
        }
    }
}

zok_workflow::ExtractionSettings SettingsFromKeywords(const py::kwargs& keywords,
                                                      std::string_view function) {
    zok_workflow::ExtractionSettings settings;
    try {
        for (const auto& [key, value] : keywords) {
            const std::string keyword = key.cast<std::string>();
            // A name with '-' can arrive through ** unpacking. It is refused before the lookup, so
            // the option spelling never works as a keyword.
            const SettingInfo* info = keyword.find('-') == std::string::npos
                                          ? zok_workflow::FindSetting(keyword)
                                          : nullptr;
            if (info == nullptr) {
                throw py::type_error(std::string(function) +
                                     " got an unexpected keyword argument '" + keyword + "'");
            }
            // None is skipped only after the lookup, so an unknown keyword raises TypeError even
            // when its value is None.
            if (!value.is_none()) {
                SetFromValue(settings, *info, keyword, value);
            }
        }
        // Runs when all keywords are in, so settings are judged together whatever order they came
        // in.
        settings.Check();
    } catch (const zok_workflow::SettingError& error) {
        throw py::value_error(WithKeywords(error.what()));
    }
    IssueWarnings(settings.Warnings());
    return settings;
}

}  // namespace hdri_lights_python

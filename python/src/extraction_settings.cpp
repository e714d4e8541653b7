#include "extraction_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/hdri-lights/options.h"
#include "tools/hdri-lights/tool_errors.h"

namespace hdri_lights_python {

namespace {

std::string TypeName(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

std::string OptionName(std::string keyword) {
    std::replace(keyword.begin(), keyword.end(), '_', '-');
    return "--" + keyword;
}

// The tool's messages start with the option's name; a Python caller wrote the keyword.
std::string WithKeyword(std::string message) {
    if (message.rfind("--", 0) != 0) {
        return message;
    }
    const std::size_t end = std::min(message.find(':'), message.find(' '));
    std::string keyword = message.substr(2, end - 2);
    std::replace(keyword.begin(), keyword.end(), '-', '_');
    return keyword + message.substr(std::min(end, message.size()));
}

// One value as the option text a user would type: the shortest decimal for a float (which
// the tool then rounds once to single precision), the digits of an integer, text as given.
std::string OptionText(const std::string& keyword, py::handle value) {
    if (py::isinstance<py::str>(value)) {
        return value.cast<std::string>();
    }
    if (!py::isinstance<py::bool_>(value)) {
        if (PyFloat_Check(value.ptr())) {
            return py::repr(value).cast<std::string>();
        }
        if (PyIndex_Check(value.ptr())) {
            return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())))
                .cast<std::string>();
        }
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

}  // namespace

ZOKVisHDRILightParameters ParametersFromSettings(const py::kwargs& settings) {
    CLI::App command;
    command.set_help_flag();
    hdri_lights::ExtractionOptions options;
    hdri_lights::AddExtractionOptions(command, options);

    std::vector<std::string> arguments;
    for (const auto& [key, value] : settings) {
        const std::string keyword = key.cast<std::string>();
        const std::string name = OptionName(keyword);
        const CLI::Option* option =
            keyword.find('-') == std::string::npos ? command.get_option_no_throw(name) : nullptr;
        if (option == nullptr) {
            throw py::type_error("extract() got an unexpected keyword argument '" + keyword + "'");
        }
        if (value.is_none()) {
            continue;
        }
        if (option->get_expected_max() == 0) {
            if (!py::isinstance<py::bool_>(value)) {
                throw py::type_error(keyword + ": expected True or False, got " + TypeName(value));
            }
            if (value.cast<bool>()) {
                arguments.push_back(name);
            }
            continue;
        }
        if (!IsSequence(value)) {
            arguments.push_back(name + "=" + OptionText(keyword, value));
        } else if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll) {
            for (const py::handle item : value) {
                arguments.push_back(name + "=" + OptionText(keyword, item));
            }
        } else {
            std::string joined;
            bool first = true;
            for (const py::handle item : value) {
                joined += (first ? "" : ",") + OptionText(keyword, item);
                first = false;
            }
            arguments.push_back(name + "=" + joined);
        }
    }

    try {
        std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
        command.parse(arguments);
        return hdri_lights::BuildParameters(options);
    } catch (const CLI::ParseError& error) {
        throw py::value_error(WithKeyword(error.what()));
    } catch (const hdri_lights::UsageError& error) {
        throw py::value_error(WithKeyword(error.what()));
    }
}

}  // namespace hdri_lights_python

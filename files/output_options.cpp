/*
 * Joins the rows of a command's output options into one table, and reads typed arguments against
 * such a table into a map from name to text. The reader checks names, the presence of values and
 * repeats; what a value means is left to later readers.
 */
#include "files/output_options.h"

#include <algorithm>

#include "files/batch_outputs.h"
#include "files/image_outputs.h"
#include "files/run_errors.h"
#include "files/scene_exports.h"

namespace hdri_lights {

std::vector<OutputOption> OutputOptionTable(OutputVerb verb) {
    std::vector<OutputOption> table;
    if (verb == OutputVerb::Batch) {
        table = BatchOutputFlagRows();
    }
    for (std::vector<OutputOption> rows : {ExportOptionRows(verb), ImageOutputOptionRows()}) {
        table.insert(table.end(), rows.begin(), rows.end());
    }
    return table;
}

OptionTexts ReadOptionArguments(const std::vector<std::string>& arguments,
                                const std::vector<OutputOption>& table) {
    OptionTexts given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) != 0) {
            throw UsageError("'" + argument + "': expected an output option");
        }
        const std::size_t equals = argument.find('=');
        // The leading "--" puts any '=' at index 2 or later, so the subtraction cannot wrap:
        // "--aim=energy" has it at 5 and yields the 3 characters "aim".
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const auto row = std::find_if(table.begin(), table.end(),
                                      [&](const OutputOption& o) { return o.name == name; });
        if (row == table.end()) {
            throw UsageError("--" + name + ": not an output option");
        }
        std::string text;
        if (row->valueName.empty()) {
            if (equals != std::string::npos) {
                throw UsageError("--" + name + ": takes no value");
            }
        } else if (equals != std::string::npos) {
            // "--aim=" is accepted with an empty text, as a value was given.
            text = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value even when it starts with "--", and the
            // increment keeps it from being read as an option.
            text = arguments[++i];
        } else {
            throw UsageError("--" + name + ": needs a value (" + row->valueName + ")");
        }
        // emplace refuses a name already present, which is how a repeat is noticed.
        if (!given.emplace(name, text).second) {
            throw UsageError("--" + name + ": given more than once");
        }
    }
    return given;
}

}  // namespace hdri_lights

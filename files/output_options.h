// The options that shape what `extract` and `batch` write beside the JSON, as rows: each
// front declares them from the rows (the tool to its command line, the Python module and its
// Dask driver to theirs) and hands back what was given as text, which the readers of the
// outputs (ReadImageOutputOptions, ReadExportOptions, ReadBatchOutputKinds) check with the
// tool's own messages.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hdri_lights {

/// Which command's outputs: `extract` names each export's file (`--gltf FILE`); `batch` takes
/// the exports as flags and adds --processed and --previews.
enum class OutputVerb { Extract, Batch };

struct OutputOption {
    std::string name;       ///< the long option without "--"
    std::string valueName;  ///< empty for a flag
    std::string help;
};

/// The output options given, by name without "--": the text typed, empty for a flag.
using OptionTexts = std::map<std::string, std::string>;

/// Every output option of `verb`, in the order the tool lists them: batch's --processed and
/// --previews (BatchOutputFlagRows), the exports (ExportOptionRows), then the images'
/// (ImageOutputOptionRows).
std::vector<OutputOption> OutputOptionTable(OutputVerb verb);

/// Reads `arguments` as typed ("--pixel-type", "half", "--gltf", "--aim=energy") by the rows
/// of `table`. Throws UsageError for an option that is not there, a value missing or given to
/// a flag, or an option given twice.
OptionTexts ReadOptionArguments(const std::vector<std::string>& arguments,
                                const std::vector<OutputOption>& table);

}  // namespace hdri_lights

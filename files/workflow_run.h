// The workflow's extraction as the tool runs it: its warnings kept for the command to print
// or gather, its errors as the tool's own.
#pragma once

#include "workflow/extraction_run.h"

#include <string>
#include <string_view>
#include <vector>

namespace hdri_lights {

/// One extraction with what the tool reports of it.
struct ToolExtraction {
    zok_workflow::ExtractionOutcome outcome;

    /// Prints the outcome's warnings (unless --quiet).
    void PrintDiagnostics() const;

    /// The JSON line of the extraction of `source` with `settings`.
    std::string Json(std::string_view source,
                     const zok_workflow::ExtractionSettings& settings) const;
};

/// RunExtraction, SettingError / ExtractionError thrown on as UsageError / RunError. Nothing
/// is printed.
ToolExtraction RunWorkflow(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                           const zok_workflow::ExtractionSettings& settings,
                           const zok_workflow::RunOptions& options);

}  // namespace hdri_lights

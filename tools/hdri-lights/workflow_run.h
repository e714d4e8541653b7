// The workflow's extraction as the tool runs it: its warnings on standard error, its errors
// as the tool's own.
#pragma once

#include "scene/light_quantities.h"
#include "workflow/extraction_run.h"

#include <string>
#include <string_view>
#include <vector>

namespace hdri_lights {

/// Each warning as "hdri-lights: warning: ..." on standard error.
void PrintWarnings(const std::vector<std::string>& warnings);

/// One extraction with what the tool reports of it.
struct ToolExtraction {
    zok_workflow::ExtractionOutcome outcome;
    std::vector<zok::scene::LightQuantities> quantities;  ///< one per light of the outcome

    /// The JSON line of the extraction of `source` with `settings`.
    std::string Json(std::string_view source,
                     const zok_workflow::ExtractionSettings& settings) const;
};

/// RunExtraction with the lights' quantities (the options' own afterExtraction, if any, runs
/// after they are taken), each warning printed as "hdri-lights: warning:
/// ..." and SettingError / ExtractionError thrown on as UsageError / RunError.
ToolExtraction RunWorkflow(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                           const zok_workflow::ExtractionSettings& settings,
                           zok_workflow::RunOptions options);

}  // namespace hdri_lights

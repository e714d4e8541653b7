/*
 * Runs the workflow's extraction for the tool, translating its exceptions into those that carry
 * the tool's exit codes, and passes the stored outcome on to the JSON writer and the warning
 * printer.
 */
#include "files/workflow_run.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "files/diagnostics.h"
#include "files/lights_json.h"
#include "files/run_errors.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

std::string ToolExtraction::Json(std::string_view source,
                                 const zok_workflow::ExtractionSettings& settings) const {
    return ExtractionJson(source, outcome, settings);
}

void ToolExtraction::PrintDiagnostics() const {
    PrintWarnings(outcome.facts.warnings);
}

ToolExtraction RunWorkflow(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                           const zok_workflow::ExtractionSettings& settings,
                           const zok_workflow::RunOptions& options) {
    ToolExtraction extraction;
    // Only the message survives the translation; the new type selects the exit code, 2 for a bad
    // setting and 1 for a failed extraction. Exceptions of other types pass through unchanged.
    try {
        extraction.outcome = zok_workflow::RunExtraction(instance, source, settings, options);
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    } catch (const zok_workflow::ExtractionError& e) {
        throw RunError(e.what());
    }
    return extraction;
}

}  // namespace hdri_lights

#include "files/workflow_run.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "files/diagnostics.h"
#include "files/lights_json.h"
#include "files/run_errors.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

// The component's literal result stays the default, so that every front gives what the
// component gives; a light far weaker than the strongest is pointed out instead of dropped.
std::optional<zok_workflow::ImageWarning> WeakLightNote(
    const std::string& name, const std::vector<ZOKVisHDRILight>& lights) {
    constexpr float kWeakShare = 0.01f;
    for (std::size_t rank = 1; rank < lights.size(); ++rank) {
        const float share = lights[rank].intensity / lights[0].intensity;
        if (share < kWeakShare) {
            return zok_workflow::ImageWarning{
                "a light below 1 % of the strongest",
                fmt::format("{}: light {} has {:.2g} of light 1's intensity; --min-share 0.01 "
                            "drops lights below 1 %",
                            name, rank + 1, static_cast<double>(share))};
        }
    }
    return std::nullopt;
}

}  // namespace

std::string ToolExtraction::Json(std::string_view source,
                                 const zok_workflow::ExtractionSettings& settings) const {
    return ExtractionJson(source, outcome, settings);
}

void ToolExtraction::PrintDiagnostics() const {
    PrintWarnings(outcome.facts.warnings);
    PrintNotes(notes);
}

ToolExtraction RunWorkflow(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                           const zok_workflow::ExtractionSettings& settings,
                           const zok_workflow::RunOptions& options) {
    ToolExtraction extraction;
    try {
        extraction.outcome = zok_workflow::RunExtraction(instance, source, settings, options);
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    } catch (const zok_workflow::ExtractionError& e) {
        throw RunError(e.what());
    }
    if (!settings.WasSet("min-share")) {
        if (std::optional<zok_workflow::ImageWarning> note =
                WeakLightNote(options.name, extraction.outcome.lights)) {
            extraction.notes.push_back(std::move(*note));
        }
    }
    return extraction;
}

}  // namespace hdri_lights

#include "tools/hdri-lights/workflow_run.h"

#include <cstdio>
#include <utility>

#include "interface/ZOKVisHDRILightVersion.h"
#include "tools/hdri-lights/lights_json.h"
#include "tools/hdri-lights/tool_errors.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

void PrintWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "hdri-lights: warning: %s\n", warning.c_str());
    }
}

std::string ToolExtraction::Json(std::string_view source,
                                 const zok_workflow::ExtractionSettings& settings) const {
    return FormatLightsJson(source, outcome.facts.width, outcome.facts.height, outcome.Record(),
                            quantities,
                            zok_workflow::RunJsonMembers(settings, outcome.facts, "hdri-lights",
                                                         ZOK_VIS_HDRI_VERSION_STRING));
}

ToolExtraction RunWorkflow(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                           const zok_workflow::ExtractionSettings& settings,
                           zok_workflow::RunOptions options) {
    ToolExtraction extraction;
    // The caller's own look at the extraction, if any, comes after the quantities.
    options.afterExtraction = [&extraction, then = std::move(options.afterExtraction)](
                                  const ZOKIVisHDRILightProcessing& done,
                                  const ZOKPixelImage& input, const ZOKVisHDRILightResult& result,
                                  const ZOKVisHDRILightParameters& parameters) {
        extraction.quantities = zok::scene::LightQuantitiesOf(done, input, result, parameters);
        if (then) {
            then(done, input, result, parameters);
        }
    };
    try {
        extraction.outcome = zok_workflow::RunExtraction(instance, source, settings, options);
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    } catch (const zok_workflow::ExtractionError& e) {
        throw RunError(e.what());
    }
    PrintWarnings(extraction.outcome.facts.warnings);
    return extraction;
}

}  // namespace hdri_lights

/*
 * Runs one extraction through the workflow and turns what comes back into the tool's terms.
 * RunWorkflow wraps the caller's afterExtraction hook to capture the light quantities while the
 * instance and parameters are at hand, translates the workflow's exceptions, then prints the
 * warnings and, where it applies, a note on weak lights. The ToolExtraction it returns holds what
 * Json needs besides the source name and settings.
 */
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

namespace {

// The component's literal result stays the default, so that every front gives what the
// component gives; a light far weaker than the strongest is pointed out instead of dropped.
void PrintWeakLightNote(const std::string& name, const std::vector<ZOKVisHDRILight>& lights) {
    constexpr float kWeakShare = 0.01f;
    // Intensities of 50, 2, 0.4 and 0.1 give shares of 0.04, then 0.008: light 3 is reported and
    // the loop ends, so an extraction gets at most one note. Starting at 1 leaves out the
    // reference light and makes results with no light or one pass silently.
    for (std::size_t rank = 1; rank < lights.size(); ++rank) {
        const float share = lights[rank].intensity / lights[0].intensity;
        if (share < kWeakShare) {
            std::fprintf(stderr,
                         "hdri-lights: note: %s: light %zu has %.2g of light 1's intensity; "
                         "--min-share 0.01 drops lights below 1 %%\n",
                         name.c_str(), rank + 1, static_cast<double>(share));
            return;
        }
    }
}

}  // namespace

std::string ToolExtraction::Json(std::string_view source,
                                 const zok_workflow::ExtractionSettings& settings) const {
    // `settings` must be those the extraction ran with, since they are written beside its results.
    return FormatLightsJson(source, outcome.facts.width, outcome.facts.height, outcome.Record(),
                            quantities,
                            zok_workflow::RunJsonMembers(settings, outcome.facts, "hdri-lights",
                                                         ZOK_VIS_HDRI_VERSION_STRING));
}

ToolExtraction RunWorkflow(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                           const zok_workflow::ExtractionSettings& settings,
                           zok_workflow::RunOptions options) {
    // Declared ahead of the hook, which fills it by reference while RunExtraction is running.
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
    // Setting min-share, whatever its value, counts as a choice about weak lights, so the note is
    // left out.
    if (!settings.WasSet("min-share")) {
        PrintWeakLightNote(options.name, extraction.outcome.lights);
    }
    return extraction;
}

}  // namespace hdri_lights

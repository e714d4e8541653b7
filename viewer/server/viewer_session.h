// What one `hdri-lights view` serves: a source image decoded once, and the extractions that
// requests ask for. Safe to use from many threads at once: each extraction runs on its own
// instance. The page asks for the lights, the areas and a picture of the same settings at
// once: the first request extracts, the others wait for its result, and the few most recent
// results are kept for the requests that follow.
#pragma once

#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "scene/light_quantities.h"
#include "viewer/server/float_image.h"
#include "viewer/server/settings_query.h"
#include "workflow/component_handles.h"
#include "workflow/extraction_run.h"

namespace hdri_lights::viewer {

/// The results of one extraction, as the page sees them.
struct ExtractionView {
    /// The JSON of `hdri-lights extract --json` for the same image name and settings.
    std::string json;
    /// The processed image at the sent size.
    FloatImage processed;
    /// The cells whose pixels the extraction changed, on the same grid.
    std::vector<uint8_t> changedCells;
    /// What the scene exports are made of: the lights and map maximum (no image), the
    /// lights' quantities and the parameters the component got.
    ZOKVisHDRILightResult record;
    std::vector<zok::scene::LightQuantities> quantities;
    ZOKVisHDRILightParameters parameters;
};

class ViewerSession {
public:
    /// Serves `source`, named `name` in the JSON (as `extract` names its INPUT), whose file
    /// stores values up to `largestFinite` (what "repair-non-finite" puts for +inf); the page
    /// starts from the settings `initialSettings`.
    ViewerSession(zok_workflow::ImageHandle source, std::string name, float largestFinite,
                  QueryItems initialSettings);

    /// The extraction for the settings of a request, made now or kept from a recent request.
    /// Throws zok_workflow::SettingError for settings that do not read or do not fit the image,
    /// zok_workflow::ExtractionError when the extraction gives no sound result.
    std::shared_ptr<const ExtractionView> Extract(const QueryItems& query);

    /// The processed image at full size for the settings, newly extracted (for downloads).
    zok_workflow::ImageHandle ExtractFullSize(const QueryItems& query);

    const ZOKPixelImage& Source() const { return *source_.get(); }
    const FloatImage& SentSource() const { return sentSource_; }
    const std::string& Name() const { return name_; }
    const QueryItems& InitialSettings() const { return initialSettings_; }

private:
    /// Runs the extraction; fills `view`'s JSON and scene inputs unless it is null.
    zok_workflow::ExtractionOutcome Run(const zok_workflow::ExtractionSettings& settings,
                                        ExtractionView* view);

    zok_workflow::ImageHandle source_;
    std::string name_;
    float largestFinite_;
    QueryItems initialSettings_;
    FloatImage sentSource_;

    // An 8K extraction holds about 0.9 GB: a few at once, the rest wait their turn.
    std::counting_semaphore<> extractionSlots_{2};

    std::mutex recentMutex_;
    /// Most recent first, keyed by the settings record (equal records, equal extractions);
    /// an extraction still running is there too, for those who ask meanwhile.
    std::list<std::pair<std::string, std::shared_future<std::shared_ptr<const ExtractionView>>>>
        recent_;
};

}  // namespace hdri_lights::viewer

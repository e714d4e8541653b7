/*
 * Runs extractions of one source image for many request threads and shares the recent results
 * between them. Extract turns the query into settings, looks their JSON record up in a short list
 * of shared futures, and either waits for the entry found or adds one and calls Run.
 * ExtractFullSize goes to Run directly and keeps nothing. Two things are shared: the list, guarded
 * by recentMutex_, and the semaphore that Run takes for each extraction.
 */
#include "viewer/server/viewer_session.h"

#include <algorithm>

#include "files/lights_json.h"

namespace hdri_lights::viewer {

namespace {

constexpr std::size_t kRecentExtractions = 4;

/// Holds one of the session's extraction slots while it lives.
class SlotHold {
public:
    explicit SlotHold(std::counting_semaphore<>& slots) : slots_(slots) { slots_.acquire(); }
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
    ~SlotHold() { slots_.release(); }

private:
    std::counting_semaphore<>& slots_;
};

}  // namespace

// sentSource_ is made from source_, not from the moved-from parameter, and relies on source_ being
// declared before it.
ViewerSession::ViewerSession(zok_workflow::ImageHandle source, std::string name,
                             float largestFinite, QueryItems initialSettings)
    : source_(std::move(source)),
      name_(std::move(name)),
      largestFinite_(largestFinite),
      initialSettings_(std::move(initialSettings)),
      sentSource_(SentImage(*source_.get())) {}

zok_workflow::ExtractionOutcome ViewerSession::Run(const zok_workflow::ExtractionSettings& settings,
                                                   ExtractionView* view) {
    // Held until Run returns or throws, so writing the JSON counts as part of the slot's use.
    const SlotHold slot(extractionSlots_);
    const zok_workflow::Instance instance = zok_workflow::CreateInstance();
    zok_workflow::RunOptions options;
    options.name = name_;
    options.largestFinite = largestFinite_;
    zok_workflow::ExtractionOutcome outcome =
        zok_workflow::RunExtraction(*instance, *source_.get(), settings, options);
    if (view != nullptr) {
        view->record = outcome.Record();
        view->record.processedImage = nullptr;  // the view keeps no full-size image
        view->quantities = outcome.quantities;
        view->parameters = outcome.parameters;
        // As `extract --json` writes it: the component's keys, the quantities, the run
        view->json = ExtractionJson(name_, outcome, settings);
    }
    return outcome;
}

std::shared_ptr<const ExtractionView> ViewerSession::Extract(const QueryItems& query) {
    const zok_workflow::ExtractionSettings settings = SettingsFromQuery(query);
    // Keyed by the parsed settings, not the query text, so queries that read to the same settings
    // share one entry.
    const std::string key = settings.ToJson();
    std::promise<std::shared_ptr<const ExtractionView>> promise;
    {
        std::unique_lock<std::mutex> lock(recentMutex_);
        const auto found = std::find_if(recent_.begin(), recent_.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (found != recent_.end()) {
            recent_.splice(recent_.begin(), recent_, found);
            // A copy of the future, so the entry may be dropped while this thread waits. The lock
            // is released before get(), which can block for a whole extraction and rethrows if
            // that one failed.
            const auto result = found->second;
            lock.unlock();
            return result.get();
        }
        // Added under the same lock as the search, so two simultaneous requests for equal settings
        // cannot both miss and extract twice.
        recent_.emplace_front(key, promise.get_future().share());
        if (recent_.size() > kRecentExtractions) {
            // A fifth entry pushes out the least recently used, even one still running; those
            // waiting on it hold their own futures.
            recent_.pop_back();
        }
    }

    try {
        auto view = std::make_shared<ExtractionView>();
        const zok_workflow::ExtractionOutcome outcome = Run(settings, view.get());
        // The two reads of the processed image at once
        std::future<FloatImage> sent = std::async(
            std::launch::async, [&outcome] { return SentImage(*outcome.processed.get()); });
        view->changedCells = ChangedCells(*source_.get(), *outcome.processed.get());
        view->processed = sent.get();
        // Published only once every field is filled in; from here on other threads read the view
        // without a lock.
        promise.set_value(view);
        return view;
    } catch (...) {
        // Those waiting get the same failure; the next request tries afresh.
        promise.set_exception(std::current_exception());
        const std::lock_guard<std::mutex> lock(recentMutex_);
        recent_.remove_if([&](const auto& entry) { return entry.first == key; });
        throw;
    }
}

zok_workflow::ImageHandle ViewerSession::ExtractFullSize(const QueryItems& query) {
    return std::move(Run(SettingsFromQuery(query), nullptr).processed);
}

}  // namespace hdri_lights::viewer

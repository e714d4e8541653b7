// One input of a catalogue run, done whole: skipped when its outputs are up to date, else
// read, extracted and its outputs written, each atomically, the JSON last. `batch` runs it on
// its worker threads and the Python package's Dask driver on its workers, so both write the
// same files and skip the same inputs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "files/batch_outputs.h"
#include "files/image_outputs.h"
#include "files/leftover_temporaries.h"
#include "files/memory_budget.h"
#include "files/scene_exports.h"
#include "workflow/component_handles.h"
#include "workflow/extraction_settings.h"
#include "workflow/result_warnings.h"

namespace hdri_lights {

enum class Outcome { Written, Skipped, Failed };

/// The manifest's status of an outcome: "done", "skipped" or "failed".
const char* StatusOf(Outcome outcome);

struct ItemReport {
    Outcome outcome = Outcome::Failed;
    std::string message;  ///< the line shown for the input; for a failure, its error
    std::size_t lights = 0;
    std::vector<zok_workflow::ImageWarning> warnings;  ///< the extraction's, for the summary
};

/// What every item of one run shares.
struct BatchPlan {
    zok_workflow::ExtractionSettings settings;
    ExportPlan exports;
    ImageOutputFormat how;
    bool force = false;
    MemoryBudget memory{MemoryForJobs()};
    /// Where a killed run's temporaries are swept before an input is redone; none, none are.
    LeftoverTemporaries* leftovers = nullptr;
};

/// Does `item`, creating `instance` when it has none yet. Never throws: whatever stops the
/// input is its own failure.
ItemReport ProcessItem(const BatchItem& item, BatchPlan& plan, zok_workflow::Instance& instance);

}  // namespace hdri_lights

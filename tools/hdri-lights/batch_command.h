// `hdri-lights batch INPUT... --out DIR`: one JSON file per HDRI of a catalogue (and its
// processed image, preview and exports when asked), several at once, one shard of N if asked,
// skipping what an earlier run left up to date, with a manifest of the run in DIR.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/hdri-lights/options.h"

namespace hdri_lights {

struct BatchRequest {
    std::vector<std::string> inputs;
    std::string out;
    std::string jobs;
    std::string shard;
    std::string shards;
    std::string threads;
    bool force = false;
    bool quiet = false;
    ExtractionOptions options;
    OutputOptions outputs;
};

/// Adds the `batch` subcommand to `app`, bound to `request`.
CLI::App* AddBatchCommand(CLI::App& app, BatchRequest& request);

/// Runs the command: 0 when every input is done or up to date, 1 when any failed. Throws
/// UsageError for a mistake found before any input is processed.
int RunBatch(const BatchRequest& request);

}  // namespace hdri_lights

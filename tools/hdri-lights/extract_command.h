// `hdri-lights extract INPUT`: one extraction, its table, JSON, processed image and preview.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/hdri-lights/image_outputs.h"
#include "tools/hdri-lights/options.h"
#include "tools/hdri-lights/scene_exports.h"

namespace hdri_lights {

struct ExtractRequest {
    std::string input;
    std::string json;
    std::string output;
    std::string preview;
    std::string threads;
    bool wide = false;
    bool quiet = false;
    ExtractionOptions options;
    ExportOptions exports;
    ImageOutputOptions imageOptions;
};

/// Adds the `extract` subcommand to `app`, bound to `request`.
CLI::App* AddExtractCommand(CLI::App& app, ExtractRequest& request);

/// Runs the command; returns the exit code or throws UsageError / RunError.
int RunExtract(const ExtractRequest& request);

}  // namespace hdri_lights

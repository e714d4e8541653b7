// `hdri-lights extract INPUT`: one extraction, its table, JSON, processed image and preview.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/hdri-lights/options.h"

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
    OutputOptions outputs;
};

/// Adds the `extract` subcommand to `app`, bound to `request`.
CLI::App* AddExtractCommand(CLI::App& app, ExtractRequest& request);

/// Runs the command; returns the exit code or throws UsageError / RunError.
int RunExtract(const ExtractRequest& request);

}  // namespace hdri_lights

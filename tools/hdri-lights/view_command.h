// `hdri-lights view IMAGE`: the lights of one HDRI in the browser, re-extracted as the
// settings move.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/hdri-lights/options.h"

namespace hdri_lights {

struct ViewRequest {
    std::string input;
    std::string host = "127.0.0.1";
    std::string port = "0";
    bool noOpen = false;
    bool quiet = false;
    std::string threads;
    ExtractionOptions options;
};

/// Adds the `view` subcommand to `app`, bound to `request`.
CLI::App* AddViewCommand(CLI::App& app, ViewRequest& request);

/// Serves the viewer until interrupted; returns the exit code or throws UsageError /
/// RunError.
int RunView(const ViewRequest& request);

}  // namespace hdri_lights

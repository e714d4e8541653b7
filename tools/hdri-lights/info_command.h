// `hdri-lights info INPUT`: what an HDRI holds and how bright it is.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace hdri_lights {

struct InfoRequest {
    std::string input;
};

/// Adds the `info` subcommand to `app`, bound to `request`.
CLI::App* AddInfoCommand(CLI::App& app, InfoRequest& request);

/// Runs the command; returns the exit code or throws UsageError / RunError.
int RunInfo(const InfoRequest& request);

}  // namespace hdri_lights

// `hdri-lights info INPUT...`: what each HDRI holds and how bright it is, as text or JSON.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace hdri_lights {

struct InfoRequest {
    std::vector<std::string> inputs;
    bool json = false;
    bool quiet = false;
    std::string jobs;
    const CLI::App* command = nullptr;
};

/// Adds the `info` subcommand to `app`, bound to `request`.
CLI::App* AddInfoCommand(CLI::App& app, InfoRequest& request);

/// Runs the command, the inputs read and measured on up to --jobs workers and described in
/// the order given: 0 when every input was described, 1 when any could not be read.
/// Throws UsageError for a mistake found before any input is read.
int RunInfo(const InfoRequest& request);

}  // namespace hdri_lights

// `hdri-lights audit INPUT`: where the energy of an HDRI went in one extraction.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/hdri-lights/options.h"

namespace hdri_lights {

struct AuditRequest {
    std::string input;
    std::string json;
    bool quiet = false;
    ExtractionOptions options;
};

/// Adds the `audit` subcommand to `app`, bound to `request`.
CLI::App* AddAuditCommand(CLI::App& app, AuditRequest& request);

/// Runs the command; returns the exit code or throws UsageError / RunError.
int RunAudit(const AuditRequest& request);

}  // namespace hdri_lights

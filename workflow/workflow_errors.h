// The two kinds of failure the workflow reports. Each message is one line, ready for a user:
// a front prints it as it stands (the tool after "hdri-lights: ", Python as ValueError or
// RuntimeError, the viewer as the body of an HTTP 400 or 500).
#pragma once

#include <stdexcept>

namespace zok_workflow {

/// A setting that does not read or makes no sense, found before any work: the message names
/// the setting by its long option name ("--threshold: must be greater than 0, got -1").
class SettingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An extraction that could not give a sound result (it failed, or a result is not finite).
class ExtractionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zok_workflow

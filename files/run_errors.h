// The two kinds of failure the tool reports, each as one line on standard error.
#pragma once

#include <stdexcept>

namespace hdri_lights {

/// A mistake on the command line; exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An input that cannot be read, an extraction that fails or an output that cannot be
/// written; exit code 1.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A run that needs more memory than the machine gives it: "not enough memory: this image
/// needs about N GB". A RunError (exit code 1) that each front may name as its own (Python's
/// MemoryError, the C API's ZOK_HDRI_LIGHTS_ERROR_MEMORY).
class NotEnoughMemory : public RunError {
public:
    using RunError::RunError;
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace hdri_lights

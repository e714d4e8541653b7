// Where an output named on the command line goes. A pipeline that names the standard streams
// or the null device by their device names means the stream or "nothing", not a file to be
// replaced by one of ours: those names are taken for what they mean, before any work.
#pragma once

#include <string>

namespace hdri_lights {

enum class OutputTarget {
    File,            ///< a file, written under a temporary name and renamed into place
    StandardOutput,  ///< "-", /dev/stdout, /dev/fd/1
    StandardError,   ///< /dev/stderr, /dev/fd/2
    Discard,         ///< /dev/null (NUL on Windows): nothing is written
};

/// What the output name `path` stands for.
OutputTarget TargetOf(const std::string& path);

/// Whether the file that `option` names is to be written: false for the null device. Throws
/// UsageError for a standard stream, which takes text and not a file of this kind.
bool WrittenAsFile(const std::string& option, const std::string& path);

}  // namespace hdri_lights

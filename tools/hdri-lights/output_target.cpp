/*
 * Sorts an output path by its exact spelling into file, standard stream or null device, without
 * touching the file system. WrittenAsFile builds on that for outputs that have to be real files.
 */
#include "tools/hdri-lights/output_target.h"

#if defined(_WIN32)
#include <algorithm>
#include <cctype>
#endif

#include "files/run_errors.h"

namespace hdri_lights {

OutputTarget TargetOf(const std::string& path) {
    if (path == "-") {
        return OutputTarget::StandardOutput;
    }
#if defined(_WIN32)
    // Compared in upper case because Windows ignores case in device names: "nul" matches,
    // "nul.txt" does not.
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "NUL" || upper == "\\\\.\\NUL") {
        return OutputTarget::Discard;
    }
#else
    if (path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") {
        return OutputTarget::StandardOutput;
    }
    if (path == "/dev/stderr" || path == "/dev/fd/2" || path == "/proc/self/fd/2") {
        return OutputTarget::StandardError;
    }
    if (path == "/dev/null") {
        return OutputTarget::Discard;
    }
#endif
    return OutputTarget::File;
}

// Three outcomes: true for a file, false for the null device, and an exception for either standard
// stream, with `option` opening the message.
bool WrittenAsFile(const std::string& option, const std::string& path) {
    switch (TargetOf(path)) {
        case OutputTarget::File:
            return true;
        case OutputTarget::Discard:
            return false;
        case OutputTarget::StandardOutput:
        case OutputTarget::StandardError:
            break;
    }
    throw UsageError(option + ": '" + path +
                     "' is a standard stream; this output is a file (name one, or /dev/null "
                     "for none)");
}

}  // namespace hdri_lights

// `--threads N`: the workers OpenEXR decodes and encodes an image's blocks on, and the threads
// the image library copies and resizes large images on. The extraction itself stays on the
// calling thread; reading and writing the files and copying the pixels is most of what a user
// waits for, and those spread over every core.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace hdri_lights {

/// Adds --threads to `command`, bound to `threads`; `what` says what the threads do.
void AddThreadsOption(CLI::App& command, std::string& threads,
                      const std::string& what =
                          "Threads that decode and encode OpenEXR files "
                          "and copy and resize images");

/// The number of workers --threads asks for (default: every core the system reports). Throws
/// UsageError for a value that is not a whole number of at least 1.
int ReadThreadsOption(const CLI::App& command, const std::string& threads);

/// Gives OpenEXR's pool `threads` workers and the image library `threads` threads. The pool is the
/// process's own, so the concurrent inputs of `batch --jobs` share it: the cores are divided
/// between the jobs as their files come and go.
void UseCodecThreads(int threads);

}  // namespace hdri_lights

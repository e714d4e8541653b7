// Whether the process that made a file is still running, by the number it put in the file's
// name. Only processes of this machine can be seen: a number no process here has counts as
// ended.
#pragma once

#include <cstdint>

namespace hdri_lights {

/// This process's number, as the operating system gives it.
std::uint64_t ThisProcessNumber();

/// Whether a process numbered `process` runs on this machine. A process that cannot be
/// inspected (another user's) counts as running: only an ended one gives up its files.
bool ProcessIsRunning(std::uint64_t process);

}  // namespace hdri_lights

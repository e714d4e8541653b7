// Ctrl-C and SIGTERM while the tool writes: the temporary files of the writes in progress are
// removed, the tool says "interrupted" and exits with 130 (SIGINT) or 143 (SIGTERM), as a
// shell reports a process ended by those signals.
#pragma once

namespace hdri_lights {

/// Takes over SIGINT and SIGTERM for the whole process. Call it first in main, before any
/// thread starts: the signals are blocked in every thread and waited for on a thread of their
/// own, which can then clean up with ordinary code (output_files.h's writes in progress).
void HandleInterruptions();

}  // namespace hdri_lights

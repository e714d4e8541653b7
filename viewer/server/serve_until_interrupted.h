// Ctrl-C and a polite kill stop the viewer cleanly.
#pragma once

#include <signal.h>

#include "viewer/server/viewer_server.h"

namespace hdri_lights::viewer {

/// While it lives, SIGINT and SIGTERM are held back in the calling thread and in every thread
/// started from it (make it before the server's threads, and before announcing the address,
/// so that an early Ctrl-C is not lost), to be taken by ServeUntilInterrupted.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// Serves until SIGINT or SIGTERM arrives, then stops the server (requests in progress
    /// finish). Returns the signal's number, or 0 when serving ended by itself.
    int ServeUntilInterrupted(ViewerServer& server);

private:
    sigset_t stopSignals_;
    sigset_t previousMask_;
};

}  // namespace hdri_lights::viewer

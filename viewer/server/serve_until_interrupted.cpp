#include "viewer/server/serve_until_interrupted.h"

#include <pthread.h>

#include <atomic>
#include <thread>

namespace hdri_lights::viewer {

StopSignals::StopSignals() {
    sigemptyset(&stopSignals_);
    sigaddset(&stopSignals_, SIGINT);
    sigaddset(&stopSignals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals_, &previousMask_);
}

StopSignals::~StopSignals() {
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

int StopSignals::ServeUntilInterrupted(ViewerServer& server) {
    // One thread waits for the held-back signals and may then stop the server like any other
    // caller: a signal handler could not.
    std::atomic<bool> serving{true};
    std::atomic<int> received{0};
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals_, &signal);
        if (serving.load()) {
            received.store(signal);
            server.Stop();
        }
    });
    server.Serve();
    if (serving.exchange(false) && received.load() == 0) {
        pthread_kill(waiter.native_handle(), SIGTERM);  // served out by itself: free the waiter
    }
    waiter.join();
    return received.load();
}

}  // namespace hdri_lights::viewer

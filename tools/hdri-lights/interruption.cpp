#include "tools/hdri-lights/interruption.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "files/output_files.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif

namespace hdri_lights {

namespace {

/// Runs on a thread of its own (the signal thread, or the handler thread Windows starts), so
/// ordinary code is safe here.
[[noreturn]] void CleanUpAndExit(int signal) {
    StopWritesAndRemoveTheirTemporaries();
    std::fputs("hdri-lights: interrupted\n", stderr);
    std::fflush(stderr);
    std::_Exit(128 + signal);
}

#if defined(_WIN32)
void OnSignal(int signal) {
    CleanUpAndExit(signal);
}
#endif

}  // namespace

void HandleInterruptions() {
#if defined(_WIN32)
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
#else
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return;
    }
    std::thread([signals]() {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        CleanUpAndExit(signal);
    }).detach();
#endif
}

}  // namespace hdri_lights

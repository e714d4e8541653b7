/*
 * Sends warnings and notes to standard error through Print, which looks at one process-wide quiet
 * flag before each line. The flag is atomic, so one thread may set it while others print.
 */
#include "files/diagnostics.h"

#include <atomic>
#include <cstdio>

namespace hdri_lights {

namespace {

// Being local to the function, the flag is initialised on first use, whichever caller comes first.
std::atomic<bool>& Quiet() {
    static std::atomic<bool> quiet{false};
    return quiet;
}

void Print(const char* kind, const std::string& text) {
    if (!Quiet()) {
        std::fprintf(stderr, "hdri-lights: %s: %s\n", kind, text.c_str());
    }
}

}  // namespace

void SetQuiet(bool quiet) {
    Quiet() = quiet;
}

void PrintWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        Print("warning", warning);
    }
}

void PrintWarnings(const std::vector<zok_workflow::ImageWarning>& warnings) {
    for (const zok_workflow::ImageWarning& warning : warnings) {
        Print("warning", warning.text);
    }
}

void PrintNote(const std::string& text) {
    Print("note", text);
}

}  // namespace hdri_lights

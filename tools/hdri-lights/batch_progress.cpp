/*
 * Counts the inputs of a run as they end and shows how far it has come on standard error. The
 * constructor fixes the total, the start time and whether standard error is a terminal. Each
 * Report then advances the shared count under the mutex and either prints a plain line or redraws
 * the bar, deriving rate and time left from the count and the start.
 */
#include "tools/hdri-lights/batch_progress.h"

#include <cstdio>

#include <fmt/format.h>

#if defined(_WIN32)
#include <io.h>
#define HDRI_LIGHTS_ISATTY _isatty
#define HDRI_LIGHTS_FILENO _fileno
#else
#include <unistd.h>
#define HDRI_LIGHTS_ISATTY isatty
#define HDRI_LIGHTS_FILENO fileno
#endif

namespace hdri_lights {

namespace {

/// "42 s", "3 min 5 s", "2 h 10 min".
std::string Duration(double seconds) {
    // Rounding comes before the unit is chosen, so 59.6 seconds gives 60 and prints as "1 min 0
    // s", not "60 s".
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole < 60) {
        return fmt::format("{} s", whole);
    }
    if (whole < 3600) {
        return fmt::format("{} min {} s", whole / 60, whole % 60);
    }
    return fmt::format("{} h {} min", whole / 3600, whole / 60 % 60);
}

}  // namespace

BatchProgress::BatchProgress(std::size_t total)
    : total_(total),
      terminal_(HDRI_LIGHTS_ISATTY(HDRI_LIGHTS_FILENO(stderr)) != 0),
      start_(std::chrono::steady_clock::now()) {}

void BatchProgress::Report(const std::string& status, const std::string& source,
                           const std::string& message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++ended_;
    if (!terminal_) {
        std::fprintf(stderr, "[%zu/%zu] %s: %s\n", ended_, total_, status.c_str(), message.c_str());
        return;
    }
    // The failure overwrites the bar and ends its line, so it stays on screen while the bar is
    // redrawn below it.
    if (status == "failed") {
        std::fprintf(stderr, "\r\x1b[Kfailed: %s\n", message.c_str());
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The rate is the average since the start: 10 of 40 inputs ended in 20 s gives 0.5 per second,
    // and the remaining 30 then need 60 s.
    const double rate = elapsed > 0 ? static_cast<double>(ended_) / elapsed : 0.0;
    const std::string left =
        rate > 0 ? Duration(static_cast<double>(total_ - ended_) / rate) + " left" : "";
    constexpr std::size_t kBarWidth = 30;
    // Division rounds down, so 7 of 20 fills 210 / 20 = 10 cells and the bar is full only at the
    // end. A total of 0 must not reach the division.
    const std::size_t filled = total_ == 0 ? kBarWidth : ended_ * kBarWidth / total_;
    std::fprintf(stderr, "\r\x1b[K[%s%s] %zu/%zu, %.1f files/s, %s  %s",
                 std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(),
                 ended_, total_, rate, left.c_str(), source.c_str());
    if (ended_ == total_) {
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

}  // namespace hdri_lights

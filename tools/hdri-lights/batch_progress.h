// The progress of `batch` on standard error: on a terminal a bar redrawn in place with the
// rate and the time left; in a pipe or a log one plain line per input as it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace hdri_lights {

class BatchProgress {
public:
    explicit BatchProgress(std::size_t total);

    /// One input ended: `status` is "done", "skipped" or "failed", `message` says what.
    void Report(const std::string& status, const std::string& source, const std::string& message);

private:
    std::mutex mutex_;
    std::size_t total_;
    std::size_t ended_ = 0;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace hdri_lights

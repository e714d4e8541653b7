// The commands that take many inputs run one loop on several threads at once: the calling
// thread and `count - 1` more, each taking the next input in turn.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace hdri_lights {

/// Runs `work` on min(jobs, inputs) threads, the calling one among them, and waits for all.
template <typename Work>
void RunOnWorkers(std::size_t jobs, std::size_t inputs, const Work& work) {
    const std::size_t count = std::min(jobs, inputs);
    std::vector<std::thread> workers;
    for (std::size_t w = 1; w < count; ++w) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

}  // namespace hdri_lights

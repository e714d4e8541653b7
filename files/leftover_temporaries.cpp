#include "files/leftover_temporaries.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "files/process_liveness.h"
#include "files/utf8_paths.h"

namespace hdri_lights {

namespace fs = std::filesystem;

namespace {

/// Whether the temporary `name` ("<output>.tmp-<process>-...") was left by a process that has
/// ended. A name without a process number is an older writer's, of a run long over.
bool LeftByAnEndedProcess(const std::string& name) {
    const std::size_t start = name.rfind(".tmp-") + 5;
    const std::size_t end = name.find('-', start);
    if (end == std::string::npos || end == start || end - start > 19) {
        return true;
    }
    std::uint64_t process = 0;
    for (std::size_t i = start; i < end; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return true;
        }
        process = process * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    return !ProcessIsRunning(process);
}

}  // namespace

void LeftoverTemporaries::RemoveFor(const fs::path& output) {
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    const std::string prefix = Utf8FromPath(output.filename()) + ".tmp-";
    const std::lock_guard<std::mutex> lock(mutex_);
    auto [names, first] = found_.try_emplace(folder);
    if (first) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = Utf8FromPath(it->path().filename());
            if (name.find(".tmp-") != std::string::npos) {
                names->second.push_back(name);
            }
        }
    }
    std::vector<std::string>& list = names->second;
    const auto stale = std::remove_if(list.begin(), list.end(), [&](const std::string& name) {
        if (name.rfind(prefix, 0) != 0) {
            return false;
        }
        // A live run's write of the same output (another shard count, another driver) is its
        // own to finish or remove
        if (LeftByAnEndedProcess(name)) {
            std::error_code ignored;
            fs::remove(folder / PathFromUtf8(name), ignored);
        }
        return true;
    });
    list.erase(stale, list.end());
}

}  // namespace hdri_lights

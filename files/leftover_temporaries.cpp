#include "files/leftover_temporaries.h"

#include <algorithm>
#include <system_error>

#include "files/utf8_paths.h"

namespace hdri_lights {

namespace fs = std::filesystem;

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
        std::error_code ignored;
        fs::remove(folder / PathFromUtf8(name), ignored);
        return true;
    });
    list.erase(stale, list.end());
}

}  // namespace hdri_lights

// The temporary files a killed run left behind ("<output>.tmp-*", the names every writer of the
// tool gives its temporaries). A run stopped by SIGTERM or Ctrl-C removes its own; one killed
// outright (SIGKILL, a lost machine) cannot. The next batch removes those of each input it
// does again, just before it writes that input's outputs. Each temporary's name carries the
// number of the process that made it, and only those of ended processes are removed: a run
// with another shard count, or a driver beside batch, may be writing the same input now.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hdri_lights {

class LeftoverTemporaries {
public:
    /// Removes the temporaries of `output`, left by ended processes, that were in its folder
    /// when this run first looked there (each folder is listed once per run).
    void RemoveFor(const std::filesystem::path& output);

private:
    std::mutex mutex_;
    /// By folder: the names of the temporaries found there.
    std::map<std::filesystem::path, std::vector<std::string>> found_;
};

}  // namespace hdri_lights

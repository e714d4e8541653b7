// One batch run at a time writes a manifest into an output folder. Two runs on the same --out
// (and the same shard) would both truncate the manifest and write at their own offsets, and
// each would remove the other's temporary files as leftovers. The second run therefore stops
// at once (exit 2), naming the process that holds the folder. Shards of one catalogue have
// manifests, and locks, of their own, and share the folder as before.
//
// The lock is the operating system's on a file in the folder, "<manifest>.lock": it goes with
// the process however that ends (SIGKILL too), and the file is removed on a normal end. A
// folder made for the lock is removed again when the run wrote nothing into it.
#pragma once

#include <filesystem>
#include <string>

namespace hdri_lights {

class OutputFolderLock {
public:
    /// Creates `folder` when missing and takes the lock named after `manifestName`. Throws
    /// UsageError "--out: DIR is in use by another batch run (process N) ..." when another
    /// process holds it, RunError when the lock file cannot be made.
    OutputFolderLock(const std::filesystem::path& folder, const std::string& manifestName);
    ~OutputFolderLock();

    /// Whether the folder was made for the lock (it did not exist).
    bool MadeTheFolder() const { return madeTheFolder_; }
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

private:
    std::filesystem::path path_;
    bool madeTheFolder_ = false;
#if defined(_WIN32)
    void* file_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace hdri_lights

// The record of a catalogue run: a JSON-lines file in the output folder with one line per input
// as it ends ({"path", "status": "done" | "skipped" | "failed", "error", "lights", "ms",
// "warnings": [...]}), each
// line written whole and flushed, so the manifest of a job killed at any moment holds every
// input finished before, each on a complete line. One file per shard, so that shards running
// at once never write the same file; a new run of a shard starts its file afresh. Like every
// output, the manifest never creates the output folder: failures that come before the folder
// exists (or, when the run's lock made the folder, before an input is done) wait in memory for
// it, and a run that writes nothing leaves no manifest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "files/catalogue_shard.h"

namespace hdri_lights {

/// How one input ended.
struct ManifestEntry {
    std::string path;                   ///< the input's relative path in the catalogue
    std::string status;                 ///< "done", "skipped" or "failed"
    std::string error;                  ///< why it failed, else ""
    int64_t lights = 0;                 ///< lights written (for "skipped", those recorded)
    int64_t ms = 0;                     ///< milliseconds spent on the input
    std::vector<std::string> warnings;  ///< the extraction's warnings, one sentence each
};

/// The manifest's file name: "hdri-lights-manifest.jsonl" for a whole run,
/// "hdri-lights-manifest.shard-K-of-N.jsonl" for shard K of N.
std::string ManifestName(const Shard& shard);

/// The line of `entry`, "\n" included.
std::string ManifestLine(const ManifestEntry& entry);

/// A manifest being written.
class Manifest {
public:
    /// A manifest at `path`, started afresh with its first line. `folderIsNew`: the folder
    /// was made for the run's lock, and lines wait until an input is done.
    explicit Manifest(std::filesystem::path path, bool folderIsNew = false);
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;
    ~Manifest();

    /// Appends the line of `entry` and flushes it; safe from any thread. Throws RunError when
    /// the line cannot be written.
    void Add(const ManifestEntry& entry);

private:
    std::mutex mutex_;
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::string waiting_;  ///< lines kept until the folder exists
    bool folderIsNew_ = false;
};

}  // namespace hdri_lights

// What a catalogue run's JSON records of its making, and so when an input is up to date: the
// input's size and modification time as they were before it was read ("input": {"bytes",
// "modifiedNs"}), after the settings, run facts and tool version that every JSON of the tool
// records, and each other output's size as it was written ("outputs": {"<file name>":
// {"bytes"}}; not its time, so that two runs that write the same files write the same JSON).
// An input is redone when any of them differs from the present (an output truncated since is
// not trusted, nor one older than its input); the clocks of two machines never enter, since a
// time is only ever compared with the file's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hdri_lights {

/// An input file's identity for "up to date".
struct InputStamp {
    uintmax_t bytes = 0;
    int64_t modifiedNs = 0;  ///< nanoseconds since 1970-01-01 UTC, as the file system says

    bool operator==(const InputStamp&) const = default;
};

/// The stamp of `path`, or nullopt when it cannot be read.
std::optional<InputStamp> StampOf(const std::filesystem::path& path);

/// `json` (one of the tool's JSON lines, "}\n" at its end) with the stamp's member added last.
std::string WithInputStamp(const std::string& json, const InputStamp& stamp);

/// `json` with the "outputs" member added last (none without outputs): each file of `outputs`
/// by its file name, with its size as it is now. Throws RunError when one cannot be read.
std::string WithOutputStamps(const std::string& json,
                             const std::vector<std::filesystem::path>& outputs);

/// Whether the JSON file at `jsonPath` records each of `outputs` with its present size.
bool OutputsAsRecorded(const std::filesystem::path& jsonPath,
                       const std::vector<std::filesystem::path>& outputs);

/// The number of lights in the JSON file at `jsonPath` when it records `stamp`, the settings
/// `settingsJson` (ExtractionSettings::ToJson) and `toolVersion`; nullopt when it records
/// another run, or is missing or foreign.
std::optional<std::size_t> LightsOfTheSameRun(const std::filesystem::path& jsonPath,
                                              const InputStamp& stamp,
                                              const std::string& settingsJson,
                                              const std::string& toolVersion);

}  // namespace hdri_lights

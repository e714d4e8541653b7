// `--shard K/N`: the share of a catalogue that one of N independent jobs does. The inputs are
// taken in the catalogue's order (sorted by relative path) and dealt out in turn, input i to
// shard i mod N, so the N shards of the same listing cover every input exactly once without
// talking to each other, and each gets a mix of the catalogue.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace hdri_lights {

struct Shard {
    std::size_t index = 0;  ///< K, from 0 to count - 1
    std::size_t count = 1;  ///< N

    bool Takes(std::size_t position) const { return position % count == index; }
    bool operator==(const Shard&) const = default;
};

/// Reads an environment variable: empty when it is not set.
using Environment = std::function<std::string(const std::string& name)>;

/// The process's own environment.
std::string ProcessEnvironment(const std::string& name);

/// The shard `text` names: "K/N", or "auto" for the job array the process runs in: Slurm's
/// SLURM_ARRAY_TASK_ID (less SLURM_ARRAY_TASK_MIN, when the array does not start at 0) of
/// SLURM_ARRAY_TASK_COUNT, or a Kubernetes Indexed Job's JOB_COMPLETION_INDEX of `shards`.
/// `shards` (--shards N) is only for "auto", and sets N there. Throws UsageError naming the
/// option.
Shard ReadShard(const std::string& text, std::optional<std::size_t> shards,
                const Environment& environment = ProcessEnvironment);

}  // namespace hdri_lights

/*
 * Turns the text of --shard into a checked index and count. ReadShard splits K/N itself and hands
 * "auto" to ReadAuto, which asks the environment function for Slurm's variables first and for the
 * Kubernetes index second. Both ways read their numbers through ReadCount and end in Checked, so a
 * Shard returned from here has an index below its count.
 */
#include "files/catalogue_shard.h"

#include <cstdint>
#include <cstdlib>

#include "files/run_errors.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

/// A whole number of at least `least` from `text`, or UsageError with `what` in it.
std::size_t ReadCount(const std::string& what, const std::string& text, int32_t least) {
    int32_t value = 0;
    try {
        // ReadInt reports bad text as SettingError; it is rethrown as UsageError, the type
        // ReadShard promises its callers.
        value = zok_workflow::ReadInt(what, text);
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    }
    if (value < least) {
        throw UsageError(what + ": must be at least " + std::to_string(least) + ", got " + text);
    }
    // The callers here pass a least of 0 or 1, so value is not negative and the cast keeps it.
    return static_cast<std::size_t>(value);
}

// Indices count from 0: of four shards 3/4 is the last, and 4/4 is refused.
Shard Checked(const std::string& what, std::size_t index, std::size_t count) {
    if (index >= count) {
        throw UsageError(what + ": the shard must be from 0 to " + std::to_string(count - 1) +
                         " of " + std::to_string(count) + ", got " + std::to_string(index) + "/" +
                         std::to_string(count));
    }
    return Shard{index, count};
}

// A given shards takes the place of Slurm's own task count, but the Kubernetes branch requires it,
// since it reads an index with no count beside it.
Shard ReadAuto(std::optional<std::size_t> shards, const Environment& environment) {
    const std::string slurmId = environment("SLURM_ARRAY_TASK_ID");
    if (!slurmId.empty()) {
        const std::string what = "--shard auto (SLURM_ARRAY_TASK_ID)";
        std::size_t index = ReadCount(what, slurmId, 0);
        const std::string first = environment("SLURM_ARRAY_TASK_MIN");
        if (!first.empty()) {
            const std::size_t offset = ReadCount("--shard auto (SLURM_ARRAY_TASK_MIN)", first, 0);
            // For an array of tasks 5 to 8 the minimum is 5, so task 7 becomes index 2. The
            // comparison keeps the unsigned subtraction from wrapping around.
            index = index >= offset ? index - offset : index;
        }
        const std::string slurmCount = environment("SLURM_ARRAY_TASK_COUNT");
        if (!shards && slurmCount.empty()) {
            throw UsageError("--shard auto: SLURM_ARRAY_TASK_COUNT is not set; give --shards N");
        }
        const std::size_t count =
            shards ? *shards : ReadCount("--shard auto (SLURM_ARRAY_TASK_COUNT)", slurmCount, 1);
        return Checked(what, index, count);
    }
    const std::string completionIndex = environment("JOB_COMPLETION_INDEX");
    if (!completionIndex.empty()) {
        const std::string what = "--shard auto (JOB_COMPLETION_INDEX)";
        if (!shards) {
            throw UsageError(what +
                             ": give the number of shards, --shards N (the Job's "
                             "completions)");
        }
        return Checked(what, ReadCount(what, completionIndex, 0), *shards);
    }
    throw UsageError(
        "--shard auto: neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set; give "
        "--shard K/N");
}

}  // namespace

std::string ProcessEnvironment(const std::string& name) {
    // getenv gives null for an unset variable, which std::string must not be built from; unset and
    // set to nothing look the same to ReadAuto.
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::string() : std::string(value);
}

Shard ReadShard(const std::string& text, std::optional<std::size_t> shards,
                const Environment& environment) {
    if (text == "auto") {
        return ReadAuto(shards, environment);
    }
    if (shards) {
        throw UsageError("--shards: only with --shard auto (--shard K/N names N itself)");
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        throw UsageError("--shard: expected K/N (K from 0 to N-1) or auto, got '" + text + "'");
    }
    const std::size_t index = ReadCount("--shard", text.substr(0, slash), 0);
    // N starts at 1 because Shard::Takes divides by it and Checked prints count - 1.
    const std::size_t count = ReadCount("--shard", text.substr(slash + 1), 1);
    return Checked("--shard", index, count);
}

}  // namespace hdri_lights

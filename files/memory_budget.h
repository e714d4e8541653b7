// How many inputs `batch` works on at once without running out of memory. One extraction's
// peak is about kPeakBytesPerPixel bytes per source pixel (the float source, the processed
// copy, the component's masks and maps: 1.3 GB measured for 8192 x 4096, 5.4 GB for a 16K
// input), so each job reserves that much for its input, read from the file's header, before
// it loads it, and waits while the reservations would pass the memory available at the start
// (MemAvailable, the control group's limit and the address-space limit on Linux, the
// available physical memory on Windows). A job alone always runs, however large its input.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace hdri_lights {

inline constexpr uint64_t kPeakBytesPerPixel = 48;

/// The bytes of memory available to this process now, or nullopt when unknown.
std::optional<uint64_t> AvailableMemory();

/// What the jobs of a batch may reserve: the memory available now less the freed buffers the
/// image library may keep for reuse (ZOKPixelImage::SetSpareBufferLimits), which no
/// reservation counts.
std::optional<uint64_t> MemoryForJobs();

/// The pixels of the image at `path` from its header alone (OpenEXR data window, Radiance
/// resolution line, PFM size line), or nullopt when the header does not say.
std::optional<uint64_t> HeaderPixelCount(const std::string& path);

/// Reservations of memory by the jobs of one batch.
class MemoryBudget {
public:
    /// A budget of `bytes`; nullopt for no limit.
    explicit MemoryBudget(std::optional<uint64_t> bytes) : limit_(bytes) {}

    /// Waits until `bytes` fit beside the other reservations (or none is held), then holds them.
    void Reserve(uint64_t bytes);
    void Release(uint64_t bytes);

private:
    std::optional<uint64_t> limit_;
    uint64_t held_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
};

/// One job's reservation for one input, released at the end of its scope.
class MemoryReservation {
public:
    MemoryReservation(MemoryBudget& budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {
        budget_.Reserve(bytes_);
    }
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;
    ~MemoryReservation() { budget_.Release(bytes_); }

private:
    MemoryBudget& budget_;
    uint64_t bytes_;
};

}  // namespace hdri_lights

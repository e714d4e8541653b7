/*
 * Works out how much memory jobs may use and holds them back until their share is free.
 * MemoryForJobs lowers the figure of AvailableMemory by the spare buffers, which gives a limit fit
 * for a MemoryBudget, and HeaderPixelCount gives the image size from which a reservation can be
 * reckoned. Reserve and Release share one running total under a mutex, so each Reserve needs a
 * Release of the same number of bytes.
 */
#include "files/memory_budget.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <fstream>
#include <sstream>

#include <ImfHeader.h>
#include <ImfInputFile.h>

#include "files/output_files.h"
#include "platform/ZOKPixelImage.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace hdri_lights {

namespace {

#if !defined(_WIN32)
/// The first number in the file at `path` after `key` (the whole file when `key` is ""), or
/// nullopt when there is none ("max" in a control group's limit).
std::optional<uint64_t> NumberIn(const std::string& path, const std::string& key) {
    // An empty key skips the search, so the first word itself must be the number. A missing file
    // or key leaves the stream failed, which the check below turns into nullopt.
    std::ifstream file(path);
    std::string word;
    while (!key.empty() && file >> word && word != key) {
    }
    uint64_t value = 0;
    if (!file || !(file >> value)) {
        return std::nullopt;
    }
    return value;
}
#endif

// The header ends at the first empty line; the resolution follows, so "-Y 512 +X 1024" gives
// 524288. The product is the same whichever axis comes first.
std::optional<uint64_t> RadianceResolution(std::istream& file) {
    std::string line;
    while (std::getline(file, line) && !line.empty()) {
    }
    std::string yAxis;
    std::string xAxis;
    uint64_t height = 0;
    uint64_t width = 0;
    if (!(file >> yAxis >> height >> xAxis >> width)) {
        return std::nullopt;
    }
    return width * height;
}

// The first word is read only to reach the sizes: "PF 640 480" gives 307200.
std::optional<uint64_t> PfmSize(std::istream& file) {
    std::string magic;
    uint64_t width = 0;
    uint64_t height = 0;
    if (!(file >> magic >> width >> height)) {
        return std::nullopt;
    }
    return width * height;
}

}  // namespace

std::optional<uint64_t> AvailableMemory() {
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    // The call fails unless the structure's size is set beforehand.
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status) == 0) {
        return std::nullopt;
    }
    return status.ullAvailPhys;
#else
    std::optional<uint64_t> available = NumberIn("/proc/meminfo", "MemAvailable:");
    if (available) {
        *available *= 1024;  // kB
    }
    // A container's own limit (Kubernetes, Slurm's cgroups) is often far below the machine's
    const std::optional<uint64_t> limit = NumberIn("/sys/fs/cgroup/memory.max", "");
    const std::optional<uint64_t> used = NumberIn("/sys/fs/cgroup/memory.current", "");
    if (limit && used) {
        // Usage can exceed the limit, and the unsigned difference would then wrap to a huge
        // number. With a limit of 8 GiB, 3 GiB used and 16 GiB free on the machine, the result is
        // 5 GiB.
        const uint64_t left = *limit > *used ? *limit - *used : 0;
        available = available ? std::min(*available, left) : left;
    }
    // And the process's own address-space limit (ulimit -v, a batch system's), when it has one
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        const auto cap = static_cast<uint64_t>(space.rlim_cur);
        available = available ? std::min(*available, cap) : cap;
    }
    return available;
#endif
}

std::optional<uint64_t> MemoryForJobs() {
    std::optional<uint64_t> available = AvailableMemory();
    int32_t sparesPerSize = 0;
    std::size_t spareBytes = 0;
    ZOKPixelImage::GetSpareBufferLimits(sparesPerSize, spareBytes);
    // With no spares allowed per size, no buffers are kept, so the byte limit does not count.
    const uint64_t kept = sparesPerSize > 0 ? static_cast<uint64_t>(spareBytes) : 0;
    if (available) {
        *available = *available > kept ? *available - kept : 0;
    }
    return available;
}

std::optional<uint64_t> HeaderPixelCount(const std::string& path) {
    const std::string extension = LowerExtension(path);
    try {
        if (extension == ".exr") {
            const Imf::InputFile file(path.c_str());
            const Imath::Box2i window = file.header().dataWindow();
            // The window's bounds are inclusive, hence the + 1: x 0 to 1919 and y 0 to 1079 give
            // 1920 * 1080 = 2073600.
            return static_cast<uint64_t>(window.max.x - window.min.x + 1) *
                   static_cast<uint64_t>(window.max.y - window.min.y + 1);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (extension == ".hdr" || extension == ".pic") {
        return RadianceResolution(file);
    }
    if (extension == ".pfm") {
        return PfmSize(file);
    }
    return std::nullopt;
}

void MemoryBudget::Reserve(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (limit_) {
        // Under a limit of 8 GiB with 5 held, a request for 4 waits until at most 4 are held; one
        // for 10 waits until nothing is.
        released_.wait(lock, [&]() { return held_ == 0 || held_ + bytes <= *limit_; });
    }
    held_ += bytes;
}

void MemoryBudget::Release(uint64_t bytes) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }
    // All waiters are woken because they ask for different amounts: a single wake-up could reach
    // one that still does not fit while another that would fit sleeps on.
    released_.notify_all();
}

}  // namespace hdri_lights

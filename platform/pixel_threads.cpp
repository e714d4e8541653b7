#include "platform/pixel_threads.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ZOKPixelImage.h"

namespace zok_platform {
namespace {

// Hosts that never ask keep every pixel operation on their own thread, as before the count
// existed.
std::atomic<int32_t> threadCount{1};

// Below this a band's thread costs about as much as it saves.
constexpr std::size_t kLeastBandBytes = std::size_t{4} << 20;

}  // namespace

int32_t PixelThreadCount() {
    return threadCount.load(std::memory_order_relaxed);
}

std::size_t BandCountFor(std::size_t bytes) {
    const auto threads = static_cast<std::size_t>(PixelThreadCount());
    return std::max<std::size_t>(1, std::min(threads, bytes / kLeastBandBytes));
}

void RunBands(std::size_t bands, const std::function<void(std::size_t band)>& work) {
    std::vector<std::thread> workers;
    std::size_t band = 0;
    try {
        workers.reserve(bands > 0 ? bands - 1 : 0);
        for (; band + 1 < bands; ++band) {
            workers.emplace_back(work, band);
        }
    } catch (const std::exception&) {
        // No more threads to be had: the caller works through the bands left.
    }
    for (; band < bands; ++band) {
        work(band);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

BandRange BandOf(std::size_t count, std::size_t bands, std::size_t band) {
    return {count * band / bands, count * (band + 1) / bands};
}

}  // namespace zok_platform

void ZOKPixelImage::SetThreadCount(int32_t threads) {
    constexpr int32_t kMostThreads = 1024;
    zok_platform::threadCount.store(std::clamp(threads, 1, kMostThreads),
                                    std::memory_order_relaxed);
}

int32_t ZOKPixelImage::GetThreadCount() {
    return zok_platform::PixelThreadCount();
}

// The platform library's own worker threads (private to the platform library).
//
// Copies, resizes and first touches of large pixel buffers are split into bands of rows or
// bytes, each band worked on by a thread of its own. Every band does exactly what the single
// thread would do for its part, so the results do not depend on the thread count. The count
// is process-wide (ZOKPixelImage::SetThreadCount); 1 keeps all work on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zok_platform {

/// The threads a pixel operation may use, at least 1.
int32_t PixelThreadCount();

/// How many bands `bytes` of work split into: one per thread, but no band smaller than a few
/// megabytes, where starting a thread would cost more than it saves. At least 1.
std::size_t BandCountFor(std::size_t bytes);

/// Runs work(band) for band 0 … bands − 1, each on a thread of its own, the last on the
/// caller's; returns when all are done. A thread that cannot be started leaves its band to
/// the caller. `work` must not throw.
void RunBands(std::size_t bands, const std::function<void(std::size_t band)>& work);

/// The half-open part [first, end) of `count` items that band `band` of `bands` takes.
struct BandRange {
    std::size_t first;
    std::size_t end;
};
BandRange BandOf(std::size_t count, std::size_t bands, std::size_t band);

}  // namespace zok_platform

// Pixel storage. Environment images run to hundreds of megabytes and are streamed through
// row by row, so large buffers are aligned to 2 MiB and offered to the kernel for huge pages:
// fewer TLB misses on every pass over the image. A freed large buffer may be kept as a spare
// for the next image of its size, and a fresh one is zero-filled on the library's threads, so
// that the kernel's page faults run side by side.
#include "platform/pixel_storage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ZOKPixelImage.h"
#include "platform/pixel_threads.h"
#include "platform/spare_pixel_buffers.h"

#if defined(_WIN32)
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

namespace zok_platform {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

bool IsLarge(std::size_t bytes) {
    return bytes >= kHugePageBytes;
}

/// Whole huge pages, so that the advice covers only memory we own; 0 when that overflows.
std::size_t RoundedToHugePages(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - (kHugePageBytes - 1)) {
        return 0;
    }
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

void* AllocateLargeStorage(std::size_t rounded) {
    void* storage = nullptr;
#if defined(_WIN32)
    storage = _aligned_malloc(rounded, kHugePageBytes);
#else
    if (posix_memalign(&storage, kHugePageBytes, rounded) != 0) {
        storage = nullptr;
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (storage != nullptr) {
        // Advice only: without transparent huge pages the buffer works the same.
        (void)madvise(storage, rounded, MADV_HUGEPAGE);
    }
#endif
#endif
    return storage;
}

void ZeroFill(void* storage, std::size_t bytes) {
    const std::size_t bands = BandCountFor(bytes);
    RunBands(bands, [&](std::size_t band) {
        const BandRange range = BandOf(bytes, bands, band);
        std::memset(static_cast<unsigned char*>(storage) + range.first, 0, range.end - range.first);
    });
}

}  // namespace

void FreeLargeStorage(void* storage) noexcept {
#if defined(_WIN32)
    _aligned_free(storage);
#else
    std::free(storage);
#endif
}

float* AllocatePixelStorage(std::size_t count, bool zeroFill) noexcept {
    if (count == 0 || count > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
        return nullptr;
    }
    const std::size_t bytes = count * sizeof(float);
    void* storage = nullptr;
    if (IsLarge(bytes)) {
        const std::size_t rounded = RoundedToHugePages(bytes);
        if (rounded == 0) {
            return nullptr;
        }
        storage = TakeSpareBuffer(rounded);
        if (storage == nullptr) {
            storage = AllocateLargeStorage(rounded);
        }
        if (storage != nullptr && zeroFill) {
            ZeroFill(storage, bytes);
        }
    } else {
        storage = std::malloc(bytes);
        if (storage != nullptr && zeroFill) {
            std::memset(storage, 0, bytes);
        }
    }
    return static_cast<float*>(storage);
}

void FreePixelStorage(float* pixels, std::size_t count) noexcept {
    if (pixels == nullptr) {
        return;
    }
    const std::size_t bytes = count * sizeof(float);
    if (IsLarge(bytes)) {
        const std::size_t rounded = RoundedToHugePages(bytes);
        if (!KeepSpareBuffer(pixels, rounded)) {
            FreeLargeStorage(pixels);
        }
        return;
    }
    std::free(pixels);
}

}  // namespace zok_platform

float* ZOKPixelImage::AllocatePixels(std::size_t count, bool zeroFill) {
    return zok_platform::AllocatePixelStorage(count, zeroFill);
}

void ZOKPixelImage::FreePixels(float* pixels, std::size_t count) {
    zok_platform::FreePixelStorage(pixels, count);
}

// Pixel storage. Environment images run to hundreds of megabytes and are streamed through
// row by row, so large buffers are aligned to 2 MiB and offered to the kernel for huge pages:
// fewer TLB misses on every pass over the image.
#include "platform/pixel_storage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ZOKPixelImage.h"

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

}  // namespace

float* AllocatePixelStorage(std::size_t count, bool zeroFill) noexcept {
    if (count == 0 || count > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
        return nullptr;
    }
    const std::size_t bytes = count * sizeof(float);
    void* storage = nullptr;
    if (IsLarge(bytes)) {
        // Whole huge pages, so that the advice covers only memory we own.
        if (bytes > std::numeric_limits<std::size_t>::max() - (kHugePageBytes - 1)) {
            return nullptr;
        }
        const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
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
    } else {
        storage = std::malloc(bytes);
    }
    if (storage != nullptr && zeroFill) {
        std::memset(storage, 0, bytes);
    }
    return static_cast<float*>(storage);
}

void FreePixelStorage(float* pixels, std::size_t count) noexcept {
    if (pixels == nullptr) {
        return;
    }
#if defined(_WIN32)
    if (IsLarge(count * sizeof(float))) {
        _aligned_free(pixels);
        return;
    }
#else
    (void)count;
#endif
    std::free(pixels);
}

}  // namespace zok_platform

float* ZOKPixelImage::AllocatePixels(std::size_t count, bool zeroFill) {
    return zok_platform::AllocatePixelStorage(count, zeroFill);
}

void ZOKPixelImage::FreePixels(float* pixels, std::size_t count) {
    zok_platform::FreePixelStorage(pixels, count);
}

// Discovery of every candidate area of the mask, and clearing of the region list.
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/ZOKVisHDRILightProcessingImpl.h"

namespace {

/// Room for `count` bytes, which the kernel is asked to back with 2 MiB pages wherever whole
/// ones fit. The mask runs to tens of megabytes, and first-touching it 4 KiB page by page
/// costs several times the pass that fills it. Advice only: without it nothing changes.
void ReserveWithHugePages(std::vector<uint8_t>& bytes, std::size_t count) {
    bytes.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + count) & ~(kHugePage - 1);
    if (start != 0 && end > first) {
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#endif
}

}  // namespace

void ZOKVisHDRILightProcessingImpl::FindRegions(std::vector<LightRegion*>& regionList,
                                                const std::vector<uint8_t>& mask, int32_t width,
                                                int32_t height) {
    // Growing marks what it takes, so it works on a copy: the instance's mask stays as the
    // scan left it.
    std::vector<uint8_t> workingMask;
    ReserveWithHugePages(workingMask, mask.size());
    workingMask.assign(mask.begin(), mask.end());
    ClearRegions();

    std::vector<PackedPixel> contour;
    if (width > 0 && height > 0) {
        const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
        const uint8_t* base = workingMask.data();
        // Seeds in row-major order: memchr finds the next untaken candidate byte.
        for (std::size_t index = 0; index < pixelCount;) {
            const void* found = std::memchr(base + index, 0, pixelCount - index);
            if (found == nullptr) {
                break;
            }
            index = static_cast<std::size_t>(static_cast<const uint8_t*>(found) - base);
            const int32_t row = static_cast<int32_t>(index / static_cast<std::size_t>(width));
            const int32_t column = static_cast<int32_t>(index % static_cast<std::size_t>(width));
            const PackedPixel seed = PackPixel(row, column);
            TraceContour(workingMask, width, height, seed, contour);
            regionList.push_back(GrowRegion(column, row, width, height, workingMask, contour));
            ++index;
        }
    }

    RankRegions(regionList);
}

void ZOKVisHDRILightProcessingImpl::ClearRegions() {
    for (LightRegion* region : regions) {
        delete region;
    }
    regions.clear();
}

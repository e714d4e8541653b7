/*
 * Shrinks a buffer to the whole 2 MiB pages inside it and passes those to madvise on Linux;
 * elsewhere it does nothing.
 */
#include "core/huge_page_reserve.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void AdviseHugePages(const void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    // Start rounds up, end rounds down: 3 MiB from address 1 MiB gives 2 to 4 MiB.
    const std::uintptr_t first = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (address + bytes) & ~(kHugePage - 1);
    // Without a whole page inside, end can fall below first and the unsigned length would wrap.
    if (address != 0 && end > first) {
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    (void)start;
    (void)bytes;
#endif
}

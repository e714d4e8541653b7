/*
 * Reserves a byte vector's storage and, where Linux offers it, advises huge pages for the whole 2
 * MiB blocks inside.
 */
#include "core/huge_page_reserve.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void ReserveWithHugePages(std::vector<uint8_t>& bytes, std::size_t count) {
    bytes.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + count) & ~(kHugePage - 1);
    // A reservation holding no whole aligned block, such as 1 MiB, gets no advice.
    if (start != 0 && end > first) {
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#endif
}

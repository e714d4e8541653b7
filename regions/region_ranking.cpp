// Ranking of the regions, best first.
#include "regions/region_ranking.h"

#include <algorithm>
#include <cstddef>

#include "core/light_region.h"

bool RegionPrecedes(const LightRegion& a, const LightRegion& b) {
    const int32_t countA = a.pixelCount;
    const int32_t countB = b.pixelCount;
    const double sumA = a.sourceLuminance;
    const double sumB = b.sourceLuminance;
    // Strict comparisons throughout: any comparison with a NaN quotient is false.
    if (countA < countB) {
        return !(sumB > sumA) && sumA / countA > (sumA - sumB) / (countB - countA);
    }
    if (countA > countB) {
        return sumA > sumB || !(sumB / countB > (sumB - sumA) / (countA - countB));
    }
    return sumA > sumB;
}

namespace {

/// Sorts entries [first, end) of `list`, using `buffer` (as long as `list`) for the merge.
/// The left half holds the first floor(n / 2) entries; a merge takes the right head only when
/// it ranks before the left head, so ties keep their order. Every step stays in its range and
/// moves each entry exactly once, so the sort ends with a permutation whatever the test says,
/// which matters because the ranking is not transitive.
void MergeSort(std::vector<LightRegion*>& list, std::vector<LightRegion*>& buffer,
               std::size_t first, std::size_t end) {
    const std::size_t count = end - first;
    if (count < 2) {
        return;
    }
    const std::size_t middle = first + count / 2;
    MergeSort(list, buffer, first, middle);
    MergeSort(list, buffer, middle, end);

    std::size_t left = first;
    std::size_t right = middle;
    std::size_t out = first;
    while (left < middle && right < end) {
        if (RegionPrecedes(*list[right], *list[left])) {
            buffer[out++] = list[right++];
        } else {
            buffer[out++] = list[left++];
        }
    }
    while (left < middle) {
        buffer[out++] = list[left++];
    }
    while (right < end) {
        buffer[out++] = list[right++];
    }
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(first),
              buffer.begin() + static_cast<std::ptrdiff_t>(end),
              list.begin() + static_cast<std::ptrdiff_t>(first));
}

}  // namespace

void RankRegions(std::vector<LightRegion*>& regionList) {
    std::vector<LightRegion*> buffer(regionList.size());
    MergeSort(regionList, buffer, 0, regionList.size());
}

// Buffers the kernel may back with huge pages (private to the component).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Asks the kernel to back the whole 2 MiB pages within `bytes` from `start` with huge pages.
/// Advice only: without it nothing changes.
void AdviseHugePages(const void* start, std::size_t bytes);

/// Room for `count` values, which the kernel is asked to back with 2 MiB pages wherever whole
/// ones fit. A mask or a detection map runs to tens of megabytes, and first-touching it 4 KiB
/// page by page costs several times the pass that fills it.
template <typename T>
void ReserveWithHugePages(std::vector<T>& values, std::size_t count) {
    values.reserve(count);
    AdviseHugePages(values.data(), count * sizeof(T));
}

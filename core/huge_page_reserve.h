// Byte buffers the kernel may back with huge pages (private to the component).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Room for `count` bytes, which the kernel is asked to back with 2 MiB pages wherever whole
/// ones fit. A mask runs to tens of megabytes, and first-touching it 4 KiB page by page costs
/// several times the pass that fills it. Advice only: without it nothing changes.
void ReserveWithHugePages(std::vector<uint8_t>& bytes, std::size_t count);

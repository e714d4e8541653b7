// The block sums of the box filter where every column block is equally wide (private to the
// platform library).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zok_platform {

/// True when AddRowsToEvenBlocks takes column blocks `factor` pixels wide.
inline bool HasEvenBlockKernel(int32_t factor) {
    return factor == 1 || factor == 2 || factor == 4;
}

/// Adds `rowCount` source rows, `rowFloats` apart from `firstRow`, each of `width` x `factor`
/// pixels of `channels` (3 or 4) floats, to the sums of `width` blocks, each `factor` pixels
/// wide: channel c of block x sums into sums[c * width + x], in double, taking the block's
/// pixels row by row and each row left to right, exactly as the plain box filter does. SIMD
/// across the blocks, on the widest instruction set the processor has.
void AddRowsToEvenBlocks(const float* firstRow, std::size_t rowFloats, int64_t rowCount,
                         int32_t channels, int32_t factor, int32_t width, double* sums);

/// Writes the means of one destination row from the sums AddRowsToEvenBlocks left: channel c
/// of pixel x is sums[c * width + x] / count, rounded once to float, channels interleaved.
void FinishEvenBlocks(const double* sums, int32_t channels, int32_t width, double count,
                      float* destination);

/// The instruction set AddRowToEvenBlocks runs on in this process ("AVX2", "SSE4", ...).
const char* EvenBlockKernelTarget();

}  // namespace zok_platform

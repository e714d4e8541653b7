// Private: the layout of a caller's pixel buffer, rows `stride` bytes apart.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>

namespace zok_capi {

/// Bytes from the first row's start to the last row's end: the last row needs only its own
/// bytes, not a whole stride. Empty when that does not fit in a size_t.
inline std::optional<std::size_t> SpannedBytes(std::size_t rows, std::size_t rowBytes,
                                               std::size_t stride) {
    if (rows == 0 || rowBytes == 0) {
        return 0;
    }
    const std::size_t largest = std::numeric_limits<std::size_t>::max();
    if (stride != 0 && rows - 1 > (largest - rowBytes) / stride) {
        return std::nullopt;
    }
    return (rows - 1) * stride + rowBytes;
}

}  // namespace zok_capi

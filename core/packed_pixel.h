// A pixel position packed into 32 bits (private to the component).
#pragma once

#include <cstdint>
#include <limits>

/// Row in bits 16 to 31, column in bits 0 to 15; each half is a signed 16-bit integer
/// wherever it is used as a coordinate.
using PackedPixel = uint32_t;

inline constexpr int32_t kMaxPackedCoordinate = std::numeric_limits<int16_t>::max();

constexpr PackedPixel PackPixel(int32_t row, int32_t column) {
    return (static_cast<uint32_t>(row) << 16) | (static_cast<uint32_t>(column) & 0xFFFFu);
}

constexpr int32_t PackedRow(PackedPixel p) {
    return static_cast<int16_t>(p >> 16);
}

constexpr int32_t PackedColumn(PackedPixel p) {
    return static_cast<int16_t>(p & 0xFFFFu);
}

// A 3 x 5 pixel font of the ten digits, enough to number lights in the preview.
#pragma once

#include <array>
#include <cstdint>

namespace hdri_lights {

inline constexpr int kDigitWidth = 3;
inline constexpr int kDigitHeight = 5;

/// Row r of digit d is kDigitRows[d][r]; bit 2 is the left column, bit 0 the right.
inline constexpr std::array<std::array<uint8_t, kDigitHeight>, 10> kDigitRows = {{
    {0b111, 0b101, 0b101, 0b101, 0b111},  // 0
    {0b010, 0b110, 0b010, 0b010, 0b111},  // 1
    {0b111, 0b001, 0b111, 0b100, 0b111},  // 2
    {0b111, 0b001, 0b111, 0b001, 0b111},  // 3
    {0b101, 0b101, 0b111, 0b001, 0b001},  // 4
    {0b111, 0b100, 0b111, 0b001, 0b111},  // 5
    {0b111, 0b100, 0b111, 0b101, 0b111},  // 6
    {0b111, 0b001, 0b001, 0b001, 0b001},  // 7
    {0b111, 0b101, 0b111, 0b101, 0b111},  // 8
    {0b111, 0b101, 0b111, 0b001, 0b111},  // 9
}};

/// Whether the pixel in column x, row y of digit d is set.
constexpr bool DigitPixel(int d, int x, int y) {
    return ((kDigitRows[d][y] >> (kDigitWidth - 1 - x)) & 1) != 0;
}

}  // namespace hdri_lights

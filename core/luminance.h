// Luminance of a linear RGB value (private to the component).
#pragma once

inline constexpr float kLumaRed = 0.299f;
inline constexpr float kLumaGreen = 0.587f;
inline constexpr float kLumaBlue = 0.114f;

/// (0.299 R + 0.587 G) + 0.114 B in single precision. The first two products are added first;
/// since float addition and multiplication commute, writing them as (0.587 G + 0.299 R) gives
/// the same bits.
inline float Luminance(float r, float g, float b) {
    return (r * kLumaRed + g * kLumaGreen) + b * kLumaBlue;
}

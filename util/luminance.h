// Luminance of a linear RGB value: the coefficients every part of the system weighs R, G and B
// with, written once.
#pragma once

#include <array>

/// 0.299 R + 0.587 G + 0.114 B, as doubles (the scene library's sums and the warnings).
inline constexpr double kLuminanceWeights[3] = {0.299, 0.587, 0.114};

/// The same weights in single precision, as the component computes. Each is the float nearest
/// its decimal, which the double's rounding to float gives here.
inline constexpr float kLumaRed = static_cast<float>(kLuminanceWeights[0]);
inline constexpr float kLumaGreen = static_cast<float>(kLuminanceWeights[1]);
inline constexpr float kLumaBlue = static_cast<float>(kLuminanceWeights[2]);
static_assert(kLumaRed == 0.299f && kLumaGreen == 0.587f && kLumaBlue == 0.114f);

/// (0.299 R + 0.587 G) + 0.114 B in single precision. The first two products are added first;
/// since float addition and multiplication commute, writing them as (0.587 G + 0.299 R) gives
/// the same bits.
inline float Luminance(float r, float g, float b) {
    return (r * kLumaRed + g * kLumaGreen) + b * kLumaBlue;
}

/// (0.299 R + 0.587 G) + 0.114 B in double, in the same order.
inline double Luminance(const std::array<double, 3>& rgb) {
    return (kLuminanceWeights[0] * rgb[0] + kLuminanceWeights[1] * rgb[1]) +
           kLuminanceWeights[2] * rgb[2];
}

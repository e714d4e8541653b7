// Normalised Gaussian blur of a detection map (private to the component).
//
// Destination value (x, y) = sum / total over the (2R + 1)^2 window, R = ceil(sigma * 2.57),
// with w = expf(-d / a) / b for d = (i - x)^2 + (j - y)^2, a = 2 sigma^2, b = 2 pi sigma^2,
// samples clamped to the nearest edge. Both sums run window row by window row, each row left
// to right, in single precision: that order is part of the result.
#pragma once

#include <cstdint>
#include <vector>

/// The width of the detection map's blur, in map pixels.
inline constexpr float kDetectionBlurSigma = 5.0f;

/// Settings of one Gaussian blur, in this order.
struct BlurSettings {
    float sigma;
    int32_t width;
    int32_t height;
};

/// The plain form: every weight computed where it is used. Kept as the oracle that the
/// other forms are held against.
void GaussianBlurPlain(const std::vector<float>& source, std::vector<float>& destination,
                       const BlurSettings& settings);

/// The same bits, with the weights computed once per blur (see MakeBlurWindow).
void GaussianBlurWeightsOnce(const std::vector<float>& source, std::vector<float>& destination,
                             const BlurSettings& settings);

/// The same bits again, with rows padded by replication instead of clamped, and SIMD across
/// output values on the widest instruction set the processor has.
void GaussianBlurSimd(const std::vector<float>& source, std::vector<float>& destination,
                      const BlurSettings& settings);

/// The instruction set GaussianBlurSimd runs on in this process ("AVX2", "SSE4", ...).
const char* GaussianBlurSimdTarget();

// The window of the detection-map blur (private to the component).
#pragma once

#include <cmath>
#include <cstdint>

/// Radius of the window: ceil(sigma * 2.57) in double, truncated; 13 for sigma 5.
inline int32_t BlurRadius(float sigma) {
    return static_cast<int32_t>(std::ceil(static_cast<double>(sigma) * 2.57));
}

/// The weight of a sample at squared distance d: expf(-d / a) / b with a = 2 sigma^2 and
/// b = 2 pi sigma^2, in single precision and in that order.
inline float BlurWeight(int32_t squaredDistance, float sigma) {
    const float a = (sigma * 2.0f) * sigma;
    const float b = (sigma * 6.2831855f) * sigma;
    return std::exp(static_cast<float>(-squaredDistance) / a) / b;
}

// The window of the detection-map blur (private to the component).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

/// The weights of the whole window, row by row from the top, each row left to right, and
/// their total added in that order. Every output value adds the same weights in the same
/// order, so one table and one total serve the whole blur without changing a bit.
struct BlurWindow {
    int32_t radius;
    /// 2 radius + 1.
    int32_t span;
    std::vector<float> weights;
    float total;
};

inline BlurWindow MakeBlurWindow(float sigma) {
    BlurWindow window;
    window.radius = BlurRadius(sigma);
    window.span = 2 * window.radius + 1;
    window.weights.resize(static_cast<std::size_t>(window.span) * window.span);
    window.total = 0.0f;
    float* weight = window.weights.data();
    for (int32_t dj = -window.radius; dj <= window.radius; ++dj) {
        for (int32_t di = -window.radius; di <= window.radius; ++di) {
            *weight = BlurWeight(di * di + dj * dj, sigma);
            window.total += *weight++;
        }
    }
    return window;
}

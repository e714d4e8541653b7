// The dilation inside the map, where the element never leaves it: no bounds tests, and SIMD
// across the columns of a row. Every lane compares its 17 samples in the plain order, each
// with "replace when greater", so a NaN never wins and the bits are those of the plain form.
// The widest instruction set the processor offers is chosen at run time.
#include <cstddef>
#include <cstdint>

#include "detection/dilation.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "detection/dilation_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#ifndef ZOK_DILATION_SIMD_ONCE
#define ZOK_DILATION_SIMD_ONCE
namespace zok_dilation {

/// The element's members as (row, column) offsets, top row first, each row left to right.
struct Offset {
    int32_t row;
    int32_t column;
};
constexpr Offset kElement[17] = {
    {-2, 0},                                        //
    {-1, -2}, {-1, -1}, {-1, 0}, {-1, 1}, {-1, 2},  //
    {0, -2},  {0, -1},  {0, 0},  {0, 1},  {0, 2},   //
    {1, -2},  {1, -1},  {1, 0},  {1, 1},  {1, 2},   //
    {2, 0},
};

}  // namespace zok_dilation
#endif

HWY_BEFORE_NAMESPACE();
namespace zok_dilation {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

const char* TargetName() {
    return hwy::TargetName(HWY_TARGET);
}

void DilateInterior(const float* source, float* destination, int32_t width, int32_t height) {
    const hn::ScalableTag<float> d;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
    const std::size_t stride = static_cast<std::size_t>(width);
    const int32_t end = width - 2;
    for (int32_t y = 2; y < height - 2; ++y) {
        const float* centre = source + static_cast<std::size_t>(y) * stride;
        float* out = destination + static_cast<std::size_t>(y) * stride;
        int32_t x = 2;
        for (; x + lanes <= end; x += lanes) {
            auto maximum = hn::Zero(d);
            for (const Offset offset : kElement) {
                const auto value =
                    hn::LoadU(d, centre + static_cast<std::ptrdiff_t>(offset.row) * width + x +
                                     offset.column);
                maximum = hn::IfThenElse(hn::Gt(value, maximum), value, maximum);
            }
            hn::StoreU(maximum, d, out + x);
        }
        for (; x < end; ++x) {
            float maximum = 0.0f;
            for (const Offset offset : kElement) {
                const float value =
                    centre[static_cast<std::ptrdiff_t>(offset.row) * width + x + offset.column];
                if (value > maximum) {
                    maximum = value;
                }
            }
            out[x] = maximum;
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace zok_dilation
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zok_dilation {

HWY_EXPORT(TargetName);
HWY_EXPORT(DilateInterior);

}  // namespace zok_dilation

const char* DilationSimdTarget() {
    return HWY_DYNAMIC_DISPATCH(zok_dilation::TargetName)();
}

void DilateInteriorSimd(const float* source, float* destination, int32_t width, int32_t height) {
    HWY_DYNAMIC_DISPATCH(zok_dilation::DilateInterior)(source, destination, width, height);
}
#endif  // HWY_ONCE

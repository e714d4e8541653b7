// The dilation inside the map, where the element never leaves it: no bounds tests, and SIMD
// across the columns of a row. Every lane compares the element's samples in the plain order,
// each with "replace when greater", so a NaN never wins and the bits are those of the plain
// form.
// The widest instruction set the processor offers is chosen at run time.
#include <cstddef>
#include <cstdint>

#include "detection/dilation.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "detection/dilation_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zok_dilation {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

const char* TargetName() {
    return hwy::TargetName(HWY_TARGET);
}

/// Positions x … end − 1 of one row, as many at a time as `d` has lanes; end − x must be a
/// multiple of that.
template <class D>
HWY_INLINE void DilateSpan(D d, const float* HWY_RESTRICT centre, int32_t width,
                           float* HWY_RESTRICT out, int32_t x, int32_t end) {
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
    for (; x < end; x += lanes) {
        auto maximum = hn::Zero(d);
        for (const DilationOffset offset : kDilationElement) {
            const auto value = hn::LoadU(
                d, centre + static_cast<std::ptrdiff_t>(offset.row) * width + x + offset.column);
            maximum = hn::IfThenElse(hn::Gt(value, maximum), value, maximum);
        }
        hn::StoreU(maximum, d, out + x);
    }
}

void DilateInterior(const float* source, float* destination, int32_t width, int32_t height) {
    const hn::ScalableTag<float> d;
    // The columns left over after the full vectors run the same body one lane at a time.
    const hn::CappedTag<float, 1> one;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
    const std::size_t stride = static_cast<std::size_t>(width);
    const int32_t end = width - 2;
    const int32_t vectorEnd = end > 2 ? 2 + (end - 2) / lanes * lanes : 2;
    for (int32_t y = 2; y < height - 2; ++y) {
        const float* centre = source + static_cast<std::size_t>(y) * stride;
        float* out = destination + static_cast<std::size_t>(y) * stride;
        DilateSpan(d, centre, width, out, 2, vectorEnd);
        DilateSpan(one, centre, width, out, vectorEnd, end);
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

// HWY_DYNAMIC_DISPATCH names the exported functions unqualified: with one target only (the
// WebAssembly build's static SIMD128) it becomes that target's namespace and the name.
using namespace zok_dilation;

const char* DilationSimdTarget() {
    return HWY_DYNAMIC_DISPATCH(TargetName)();
}

void DilateInteriorSimd(const float* source, float* destination, int32_t width, int32_t height) {
    HWY_DYNAMIC_DISPATCH(DilateInterior)(source, destination, width, height);
}
#endif  // HWY_ONCE

// The candidate bytes of a row with SIMD across its pixels: each lane computes its pixel's
// luminance with the scalar form's multiplies and adds in the scalar form's order (never a
// fused multiply-add) and compares it the same way, so every byte is the plain form's. The
// widest instruction set the processor offers is chosen at run time.
#include <cstddef>
#include <cstdint>

#include "core/candidate_mask.h"
#include "extraction/candidate_row.h"
#include "util/luminance.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "extraction/candidate_row_simd.cpp"
#include "hwy/cache_control.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zok_candidate_row {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

const char* TargetName() {
    return hwy::TargetName(HWY_TARGET);
}

template <int kChannels>
void MarkRow(const float* HWY_RESTRICT pixels, int32_t width, const uint8_t* HWY_RESTRICT mapBright,
             float threshold, uint8_t* HWY_RESTRICT maskRow) {
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const hn::Rebind<int8_t, decltype(d)> d8;
    const hn::Rebind<uint8_t, decltype(d)> du8;
    const auto lanes = static_cast<int32_t>(hn::Lanes(d));
    const auto red = hn::Set(d, kLumaRed);
    const auto green = hn::Set(d, kLumaGreen);
    const auto blue = hn::Set(d, kLumaBlue);
    const auto limit = hn::Set(d, threshold);
    const auto noMap = hn::Zero(du8);

    constexpr std::size_t kPrefetchAhead = 512;
    constexpr std::size_t kFloatsPerLine = 64 / sizeof(float);
    const std::size_t rowFloats = static_cast<std::size_t>(width) * kChannels;
    int32_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        const float* p = pixels + static_cast<std::size_t>(x) * kChannels;
        // The processor's own prefetcher alone keeps this pass waiting for memory.
        const std::size_t offset = static_cast<std::size_t>(x) * kChannels + kPrefetchAhead;
        for (std::size_t line = 0;
             line < static_cast<std::size_t>(lanes) * kChannels && offset + line < rowFloats;
             line += kFloatsPerLine) {
            hwy::Prefetch(pixels + offset + line);
        }
        hn::Vec<decltype(d)> r, g, b;
        if constexpr (kChannels == 4) {
            hn::Vec<decltype(d)> a;
            hn::LoadInterleaved4(d, p, r, g, b, a);
        } else {
            hn::LoadInterleaved3(d, p, r, g, b);
        }
        const auto luminance =
            hn::Add(hn::Add(hn::Mul(r, red), hn::Mul(g, green)), hn::Mul(b, blue));
        // All ones where bright, narrowed with saturation to one byte per pixel: 0xFF or 0.
        const auto brightLanes = hn::BitCast(di, hn::VecFromMask(d, hn::Gt(luminance, limit)));
        const auto brightBytes = hn::BitCast(du8, hn::DemoteTo(d8, brightLanes));
        const auto mapBytes = mapBright != nullptr ? hn::LoadU(du8, mapBright + x) : noMap;
        // kCandidate is 0 and kNotCandidate 255: the mask byte is the complement.
        hn::StoreU(hn::Not(hn::Or(brightBytes, mapBytes)), du8, maskRow + x);
    }
    if (x < width) {
        MarkCandidateRowPlain(pixels + static_cast<std::size_t>(x) * kChannels, kChannels,
                              width - x, mapBright != nullptr ? mapBright + x : nullptr, threshold,
                              maskRow + x);
    }
}

void MarkCandidateRow(const float* pixels, int32_t channels, int32_t width,
                      const uint8_t* mapBright, float threshold, uint8_t* maskRow) {
    if (channels == 4) {
        MarkRow<4>(pixels, width, mapBright, threshold, maskRow);
    } else {
        MarkRow<3>(pixels, width, mapBright, threshold, maskRow);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace zok_candidate_row
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zok_candidate_row {

HWY_EXPORT(TargetName);
HWY_EXPORT(MarkCandidateRow);

}  // namespace zok_candidate_row

// HWY_DYNAMIC_DISPATCH names the exported functions unqualified: with one target only (the
// WebAssembly build's static SIMD128) it becomes that target's namespace and the name.
using namespace zok_candidate_row;

const char* CandidateRowSimdTarget() {
    return HWY_DYNAMIC_DISPATCH(TargetName)();
}

void MarkCandidateRowSimd(const float* pixels, int32_t channels, int32_t width,
                          const uint8_t* mapBright, float threshold, uint8_t* maskRow) {
    HWY_DYNAMIC_DISPATCH(MarkCandidateRow)
    (pixels, channels, width, mapBright, threshold, maskRow);
}
#endif  // HWY_ONCE

// The box filter's block sums with SIMD across the blocks of a row, where every column block
// is equally wide. Each lane is one block's sum of one channel: each row's pixels are split by
// channel and then by their place in the block, and each lane adds its block's pixels, widened
// to double, row after row and in each row from the left, as the plain form does; the means are the
// same divisions and roundings to float, a vector at a time. The widest
// instruction set the processor offers is chosen at run time.
#include <cstddef>
#include <cstdint>

#include "platform/box_resize_rows.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/box_resize_simd.cpp"
#include "hwy/cache_control.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zok_platform {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

const char* TargetName() {
    return hwy::TargetName(HWY_TARGET);
}

/// Asks for every cache line of the `count` floats kPrefetchAhead floats beyond `pixels`, as
/// far as the `left` floats of the row reach. The kernel reads several rows at once, and the
/// processor's own prefetcher alone keeps it waiting for memory.
HWY_INLINE void PrefetchAhead(const float* pixels, std::size_t count, std::size_t left) {
    constexpr std::size_t kPrefetchAhead = 512;
    constexpr std::size_t kFloatsPerLine = 64 / sizeof(float);
    for (std::size_t line = 0; line < count && kPrefetchAhead + line < left;
         line += kFloatsPerLine) {
        hwy::Prefetch(pixels + kPrefetchAhead + line);
    }
}

template <int kChannels, int kFactor>
void AddRows(const float* HWY_RESTRICT firstRow, std::size_t rowFloats, int64_t rowCount,
             int32_t width, double* HWY_RESTRICT sums) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    using VF = hn::Vec<decltype(df)>;
    const auto lanes = static_cast<int32_t>(hn::Lanes(dd));
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    // One channel of kFactor x lanes pixels, in the order of the row.
    HWY_ALIGN float planes[kChannels][kFactor * kMaxLanes];

    int32_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        // The sums of these blocks stay in registers while the rows go past, top to bottom.
        hn::Vec<decltype(dd)> totals[kChannels];
        for (int32_t c = 0; c < kChannels; ++c) {
            totals[c] = hn::LoadU(dd, sums + static_cast<std::size_t>(c) * width + x);
        }
        const float* pixels = firstRow + static_cast<std::size_t>(x) * kFactor * kChannels;
        const std::size_t chunkFloats = static_cast<std::size_t>(lanes) * kFactor * kChannels;
        const std::size_t rowFloatsLeft = static_cast<std::size_t>(width - x) * kFactor * kChannels;
        for (int64_t row = 0; row < rowCount; ++row, pixels += rowFloats) {
            PrefetchAhead(pixels, chunkFloats, rowFloatsLeft);
            for (int32_t group = 0; group < kFactor; ++group) {
                const float* p = pixels + static_cast<std::size_t>(group) * lanes * kChannels;
                VF channel[4];
                if constexpr (kChannels == 4) {
                    hn::LoadInterleaved4(df, p, channel[0], channel[1], channel[2], channel[3]);
                } else {
                    hn::LoadInterleaved3(df, p, channel[0], channel[1], channel[2]);
                }
                for (int32_t c = 0; c < kChannels; ++c) {
                    hn::Store(channel[c], df, planes[c] + group * lanes);
                }
            }
            for (int32_t c = 0; c < kChannels; ++c) {
                // place[k]: the k-th pixel of each block.
                VF place[kFactor];
                if constexpr (kFactor == 4) {
                    hn::LoadInterleaved4(df, planes[c], place[0], place[1], place[2], place[3]);
                } else if constexpr (kFactor == 2) {
                    hn::LoadInterleaved2(df, planes[c], place[0], place[1]);
                } else {
                    place[0] = hn::Load(df, planes[c]);
                }
                for (int32_t k = 0; k < kFactor; ++k) {
                    totals[c] = hn::Add(totals[c], hn::PromoteTo(dd, place[k]));
                }
            }
        }
        for (int32_t c = 0; c < kChannels; ++c) {
            hn::StoreU(totals[c], dd, sums + static_cast<std::size_t>(c) * width + x);
        }
    }
    for (; x < width; ++x) {
        const float* block = firstRow + static_cast<std::size_t>(x) * kFactor * kChannels;
        for (int64_t row = 0; row < rowCount; ++row, block += rowFloats) {
            for (int32_t k = 0; k < kFactor; ++k) {
                for (int32_t c = 0; c < kChannels; ++c) {
                    sums[static_cast<std::size_t>(c) * width + x] +=
                        static_cast<double>(block[k * kChannels + c]);
                }
            }
        }
    }
}

void AddRowsToBlocks(const float* firstRow, std::size_t rowFloats, int64_t rowCount,
                     int32_t channels, int32_t factor, int32_t width, double* sums) {
    const bool alpha = channels == 4;
    switch (factor) {
        case 4:
            return alpha ? AddRows<4, 4>(firstRow, rowFloats, rowCount, width, sums)
                         : AddRows<3, 4>(firstRow, rowFloats, rowCount, width, sums);
        case 2:
            return alpha ? AddRows<4, 2>(firstRow, rowFloats, rowCount, width, sums)
                         : AddRows<3, 2>(firstRow, rowFloats, rowCount, width, sums);
        default:
            return alpha ? AddRows<4, 1>(firstRow, rowFloats, rowCount, width, sums)
                         : AddRows<3, 1>(firstRow, rowFloats, rowCount, width, sums);
    }
}

void FinishBlocks(const double* HWY_RESTRICT sums, int32_t channels, int32_t width, double count,
                  float* HWY_RESTRICT destination) {
    int32_t x = 0;
    // Without SIMD, Highway narrows a double beyond the float range to the largest float
    // instead of an infinity: there the scalar conversion below does all of the row.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const auto lanes = static_cast<int32_t>(hn::Lanes(dd));
    const auto divisor = hn::Set(dd, count);
    const auto mean = [&](int32_t c) {
        const double* channelSums = sums + static_cast<std::size_t>(c) * width + x;
        return hn::DemoteTo(df, hn::Div(hn::LoadU(dd, channelSums), divisor));
    };
    for (; x + lanes <= width; x += lanes) {
        float* out = destination + static_cast<std::size_t>(x) * channels;
        if (channels == 4) {
            hn::StoreInterleaved4(mean(0), mean(1), mean(2), mean(3), df, out);
        } else {
            hn::StoreInterleaved3(mean(0), mean(1), mean(2), df, out);
        }
    }
#endif
    for (; x < width; ++x) {
        for (int32_t c = 0; c < channels; ++c) {
            destination[static_cast<std::size_t>(x) * channels + c] =
                static_cast<float>(sums[static_cast<std::size_t>(c) * width + x] / count);
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace zok_platform
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zok_platform {

HWY_EXPORT(TargetName);
HWY_EXPORT(AddRowsToBlocks);
HWY_EXPORT(FinishBlocks);

const char* EvenBlockKernelTarget() {
    return HWY_DYNAMIC_DISPATCH(TargetName)();
}

void AddRowsToEvenBlocks(const float* firstRow, std::size_t rowFloats, int64_t rowCount,
                         int32_t channels, int32_t factor, int32_t width, double* sums) {
    HWY_DYNAMIC_DISPATCH(AddRowsToBlocks)
    (firstRow, rowFloats, rowCount, channels, factor, width, sums);
}

void FinishEvenBlocks(const double* sums, int32_t channels, int32_t width, double count,
                      float* destination) {
    HWY_DYNAMIC_DISPATCH(FinishBlocks)(sums, channels, width, count, destination);
}

}  // namespace zok_platform
#endif  // HWY_ONCE

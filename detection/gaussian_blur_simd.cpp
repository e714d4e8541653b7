// The blur across output pixels: each SIMD lane is one output value and adds its window's
// terms in exactly the order of the scalar form, one multiply and one add per term (never a
// fused multiply-add), so every lane comes out with the scalar bits. Source rows are padded
// by replicating their edge values, which takes the column clamping out of the inner loop;
// the row clamping is done once per window row. The widest instruction set the processor
// offers is chosen at run time.
//
// Where a sum meets two different NaNs, IEEE 754 leaves open which payload comes out, and a
// compiler may put either operand of an addition first; that payload alone is not fixed,
// here or in the scalar forms. Every other bit is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "detection/blur_window.h"
#include "detection/gaussian_blur.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "detection/gaussian_blur_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#ifndef ZOK_GAUSSIAN_BLUR_SIMD_ONCE
#define ZOK_GAUSSIAN_BLUR_SIMD_ONCE
namespace zok_blur {

/// What the kernel of every instruction set receives. Padded rows hold `paddedWidth` floats:
/// `radius` copies of the first value, the row, then copies of the last value. They live in a
/// ring: source row r in slot r % ringRows, which holds every row one group of output rows
/// reads.
struct BlurJob {
    const float* padded;
    std::size_t paddedWidth;
    int32_t ringRows;
    const float* weights;  // span x span, window row by window row
    float total;
    int32_t radius;
    int32_t width;
    int32_t height;
    float* destination;
    /// Null for every value; else one flag per tile of kBlurTileRows x kBlurTileColumns
    /// values (detection/gaussian_blur.h), tiles row by row: only flagged tiles are written.
    const uint8_t* tiles;
    int32_t tilesPerRow;
};

/// Output values per block: the kernel works on this many vectors side by side, so that
/// their sums, which depend on themselves term after term, overlap in the pipeline.
constexpr int32_t kVectorsPerBlock = 2;

/// Output rows computed together, sharing the source rows their windows have in common.
constexpr int32_t kRowsPerGroup = 4;

}  // namespace zok_blur
#endif

HWY_BEFORE_NAMESPACE();
namespace zok_blur {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

const char* TargetName() {
    return hwy::TargetName(HWY_TARGET);
}

/// Widest block the kernel may read past the last column of a row, in floats.
size_t BlockLanes() {
    const hn::ScalableTag<float> d;
    return hn::Lanes(d) * kVectorsPerBlock;
}

/// The sums of one block: kVectorsPerBlock vectors side by side in each of kRowsPerGroup
/// output rows.
template <class V>
struct BlockSums {
    V rows[kRowsPerGroup][kVectorsPerBlock];
};

/// Adds the terms of one padded source row to the sums of one output row, window column by
/// window column.
template <class D, class V>
HWY_INLINE void AddRowTerms(D d, const float* HWY_RESTRICT sample,
                            const float* HWY_RESTRICT weights, int32_t span,
                            V (&sum)[kVectorsPerBlock]) {
    const size_t lanes = hn::Lanes(d);
    for (int32_t ii = 0; ii < span; ++ii, ++sample) {
        const V w = hn::Set(d, weights[ii]);
        for (int32_t v = 0; v < kVectorsPerBlock; ++v) {
            sum[v] = hn::Add(sum[v], hn::Mul(w, hn::LoadU(d, sample + v * lanes)));
        }
    }
}

/// Adds the terms of one padded source row to every output row of the group: output row t
/// takes it as its window row `windowRow - t`, which must be inside the window for all t.
/// Each loaded sample serves every row of the group, each with its own weight.
template <class D, class V>
HWY_INLINE void AddSharedRowTerms(D d, const float* HWY_RESTRICT sample,
                                  const float* HWY_RESTRICT weights, int32_t windowRow,
                                  int32_t span, BlockSums<V>& sums) {
    const size_t lanes = hn::Lanes(d);
    const float* rowWeights[kRowsPerGroup];
    for (int32_t t = 0; t < kRowsPerGroup; ++t) {
        rowWeights[t] = weights + static_cast<std::size_t>(windowRow - t) * span;
    }
    for (int32_t ii = 0; ii < span; ++ii, ++sample) {
        V samples[kVectorsPerBlock];
        for (int32_t v = 0; v < kVectorsPerBlock; ++v) {
            samples[v] = hn::LoadU(d, sample + v * lanes);
        }
        for (int32_t t = 0; t < kRowsPerGroup; ++t) {
            const V w = hn::Set(d, rowWeights[t][ii]);
            for (int32_t v = 0; v < kVectorsPerBlock; ++v) {
                sums.rows[t][v] = hn::Add(sums.rows[t][v], hn::Mul(w, samples[v]));
            }
        }
    }
}

template <class D, class V>
HWY_INLINE void StoreBlock(D d, const V (&sum)[kVectorsPerBlock], V total, float* out,
                           int32_t count) {
    const size_t lanes = hn::Lanes(d);
    HWY_ALIGN float tail[kVectorsPerBlock * HWY_MAX_BYTES / sizeof(float)];
    float* target = count == static_cast<int32_t>(lanes) * kVectorsPerBlock ? out : tail;
    for (int32_t v = 0; v < kVectorsPerBlock; ++v) {
        hn::StoreU(hn::Div(sum[v], total), d, target + v * lanes);
    }
    if (target == tail) {
        std::memcpy(out, tail, static_cast<std::size_t>(count) * sizeof(float));
    }
}

void BlurRows(const BlurJob& job, int32_t firstRow, int32_t endRow) {
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int32_t blockLanes = static_cast<int32_t>(hn::Lanes(d)) * kVectorsPerBlock;
    const int32_t span = 2 * job.radius + 1;
    const V total = hn::Set(d, job.total);
    // Padded source row holding window row `windowRow` of output row y, clamped into the map.
    auto paddedRow = [&job](int32_t y, int32_t windowRow) {
        const int32_t row = std::min(job.height - 1, std::max(y - job.radius + windowRow, 0));
        return job.padded + static_cast<std::size_t>(row % job.ringRows) * job.paddedWidth;
    };
    auto weightRow = [&job, span](int32_t windowRow) {
        return job.weights + static_cast<std::size_t>(windowRow) * span;
    };
    // Groups of output rows are tile rows, and a block never straddles two tiles.
    static_assert(kRowsPerGroup == kBlurTileRows);
    auto wanted = [&job](int32_t y, int32_t x) {
        return job.tiles == nullptr ||
               job.tiles[static_cast<std::size_t>(y / kBlurTileRows) * job.tilesPerRow +
                         x / kBlurTileColumns] != 0;
    };

    // Output rows in groups: rows y ... y + G - 1 share the source rows y - R + G - 1 ...
    // y + R, so there each loaded sample serves all of them. Every output value still takes
    // its terms window row by window row, each row left to right: first its own window rows
    // above the shared ones, then the shared ones, then its own below them.
    int32_t y = firstRow;
    if (span >= kRowsPerGroup) {
        for (; y + kRowsPerGroup <= endRow; y += kRowsPerGroup) {
            for (int32_t x = 0; x < job.width; x += blockLanes) {
                if (!wanted(y, x)) {
                    continue;
                }
                BlockSums<V> sums;
                for (int32_t t = 0; t < kRowsPerGroup; ++t) {
                    for (int32_t v = 0; v < kVectorsPerBlock; ++v) {
                        sums.rows[t][v] = hn::Zero(d);
                    }
                }
                for (int32_t t = 0; t < kRowsPerGroup; ++t) {
                    for (int32_t windowRow = 0; windowRow < kRowsPerGroup - 1 - t; ++windowRow) {
                        AddRowTerms(d, paddedRow(y + t, windowRow) + x, weightRow(windowRow), span,
                                    sums.rows[t]);
                    }
                }
                for (int32_t shared = kRowsPerGroup - 1; shared < span; ++shared) {
                    AddSharedRowTerms(d, paddedRow(y, shared) + x, job.weights, shared, span, sums);
                }
                for (int32_t t = 0; t < kRowsPerGroup; ++t) {
                    for (int32_t windowRow = span - t; windowRow < span; ++windowRow) {
                        AddRowTerms(d, paddedRow(y + t, windowRow) + x, weightRow(windowRow), span,
                                    sums.rows[t]);
                    }
                }
                const int32_t count = std::min(blockLanes, job.width - x);
                for (int32_t t = 0; t < kRowsPerGroup; ++t) {
                    StoreBlock(d, sums.rows[t], total,
                               job.destination + static_cast<std::size_t>(y + t) * job.width + x,
                               count);
                }
            }
        }
    }
    // The rows left over, one at a time.
    for (; y < endRow; ++y) {
        for (int32_t x = 0; x < job.width; x += blockLanes) {
            if (!wanted(y, x)) {
                continue;
            }
            V sum[kVectorsPerBlock];
            for (int32_t v = 0; v < kVectorsPerBlock; ++v) {
                sum[v] = hn::Zero(d);
            }
            for (int32_t windowRow = 0; windowRow < span; ++windowRow) {
                AddRowTerms(d, paddedRow(y, windowRow) + x, weightRow(windowRow), span, sum);
            }
            StoreBlock(d, sum, total, job.destination + static_cast<std::size_t>(y) * job.width + x,
                       std::min(blockLanes, job.width - x));
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace zok_blur
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zok_blur {

HWY_EXPORT(TargetName);
HWY_EXPORT(BlockLanes);
HWY_EXPORT(BlurRows);

}  // namespace zok_blur

// HWY_DYNAMIC_DISPATCH names the exported functions unqualified: with one target only (the
// WebAssembly build's static SIMD128) it becomes that target's namespace and the name.
using namespace zok_blur;

const char* GaussianBlurSimdTarget() {
    return HWY_DYNAMIC_DISPATCH(TargetName)();
}

namespace {

/// The blur of GaussianBlurSimd into `destination`, which holds the source's number of
/// values, of every value or, with `tiles`, of the flagged tiles only.
void BlurInto(const std::vector<float>& source, float* destination, const BlurSettings& settings,
              const uint8_t* tiles) {
    const int32_t width = settings.width;
    const int32_t height = settings.height;
    if (width <= 0 || height <= 0) {
        return;
    }
    const BlurWindow window = MakeBlurWindow(settings.sigma);
    const int32_t radius = window.radius;
    const int32_t span = window.span;

    // Padded rows: each source row with `radius` copies of its edge values on either side,
    // and room behind it for the widest block to read whole vectors past the last column. A
    // group of output rows reads at most span + kRowsPerGroup - 1 source rows, so a ring of
    // that many padded rows serves the whole map from the processor's cache.
    const int32_t blockLanes = static_cast<int32_t>(HWY_DYNAMIC_DISPATCH(BlockLanes)());
    const int32_t blockedWidth = (width + blockLanes - 1) / blockLanes * blockLanes;
    const std::size_t paddedWidth = static_cast<std::size_t>(blockedWidth) + 2 * radius;
    const int32_t ringRows = std::min(height, span + zok_blur::kRowsPerGroup - 1);
    std::vector<float> ring(paddedWidth * static_cast<std::size_t>(ringRows));
    auto padRow = [&](int32_t y) {
        const float* row = source.data() + static_cast<std::size_t>(y) * width;
        float* target = ring.data() + static_cast<std::size_t>(y % ringRows) * paddedWidth;
        std::fill(target, target + radius, row[0]);
        std::memcpy(target + radius, row, static_cast<std::size_t>(width) * sizeof(float));
        std::fill(target + radius + width, target + paddedWidth, row[width - 1]);
    };

    const zok_blur::BlurJob job{
        ring.data(), paddedWidth, ringRows, window.weights.data(), window.total, radius, width,
        height,      destination, tiles,    BlurTilesAlong(width)};
    int32_t nextPadded = 0;
    for (int32_t y = 0; y < height; y += zok_blur::kRowsPerGroup) {
        // The group's last window row; the slot it takes held a row no longer read.
        const int32_t end = std::min(height, y + zok_blur::kRowsPerGroup);
        for (const int32_t lastRead = std::min(height - 1, end - 1 + radius);
             nextPadded <= lastRead; ++nextPadded) {
            padRow(nextPadded);
        }
        HWY_DYNAMIC_DISPATCH(BlurRows)(job, y, end);
    }
}

}  // namespace

void GaussianBlurSimd(const std::vector<float>& source, std::vector<float>& destination,
                      const BlurSettings& settings) {
    destination.resize(source.size());
    BlurInto(source, destination.data(), settings, nullptr);
}

void GaussianBlurSimdTiles(const std::vector<float>& source, std::vector<float>& destination,
                           const BlurSettings& settings, const std::vector<uint8_t>& tiles) {
    BlurInto(source, destination.data(), settings, tiles.data());
}
#endif  // HWY_ONCE

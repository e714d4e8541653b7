// Per-row solid-angle weights (private to the component).
#pragma once

#include <cstdint>
#include <vector>

/// Fills one weight per row of a width x height equirectangular image. Weighted, row y gets
/// sin(t pi) k with k = 2 pi^2 / (H W) in double and t = (y + 0.5) / H in single precision,
/// stored as float: the solid angle of one of its pixels. Unweighted, every row gets 1.
void ComputeRowWeights(std::vector<float>& rowWeights, int32_t width, int32_t height,
                       bool solidAngleWeighting);

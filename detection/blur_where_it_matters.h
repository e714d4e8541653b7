// The detection map's blur only where it can change a result (private to the component).
//
// The filtered map is read twice: the threshold scan asks whether a cell is above the
// threshold, and the maximum is reported. A blurred value is a normalised weighted mean, so it
// cannot exceed the largest sample of its window by more than the rounding of 729 products
// and sums: with every sample at most M, each rounded product is at most that of M, each
// rounded partial sum at most that of the products of M, and so the value at most
// M (1 + γ) / (1 − γ) (1 + u) with γ = 730 u, u = 2^-24: below M + |M| 2^-12, plus 2^-120 for
// products that underflow. A NaN sample makes the value NaN, which is never above anything.
// A tile of the map whose bound is not above the threshold has no value that the scan finds
// bright; one whose bound is not above the largest value found elsewhere cannot hold the
// maximum. Such tiles keep −∞, which is above nothing and never replaces a maximum or wins a
// dilation, whose values start from 0: every cell of the dilated map, every bright test and
// the maximum come out as from the whole blur. The tile of the first value is always blurred,
// since the maximum starts from it.
#pragma once

#include <cstdint>
#include <vector>

#include "detection/gaussian_blur.h"

/// Blurs `source` into `destination` (resized to it) as GaussianBlurSimd does, wherever the
/// value can be above `threshold` or be the map's maximum, and writes −∞ elsewhere. `dilated`
/// says whether a dilation pass follows, which lifts every value to at least 0. Blurs the
/// whole map once most of it is needed. Returns the share of the map's tiles blurred.
double BlurWhereItMatters(const std::vector<float>& source, std::vector<float>& destination,
                          const BlurSettings& settings, float threshold, bool dilated);

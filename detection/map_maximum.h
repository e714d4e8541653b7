// The largest value of a detection map (private to the component).
#pragma once

#include <vector>

/// Starts from the first value and takes every later value that is greater, so a NaN never
/// replaces the maximum and a NaN first value stays. 0 for an empty map.
float MapMaximum(const std::vector<float>& map);

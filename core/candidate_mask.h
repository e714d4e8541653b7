// The bytes of the candidate mask (private to the component).
//
// One byte per source pixel, row-major. The threshold scan writes it; region discovery works
// on a copy, in which growing turns every pixel it takes into a non-candidate.
#pragma once

#include <cstdint>

/// A pixel of a bright run, not yet taken into a region.
inline constexpr uint8_t kCandidate = 0;

/// A pixel that is not bright, or one that a region has taken.
inline constexpr uint8_t kNotCandidate = 255;

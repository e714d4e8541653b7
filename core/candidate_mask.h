// The bytes of the candidate mask (private to the component).
//
// One byte per source pixel, row-major. The threshold scan writes it; while region discovery
// runs, growing turns every pixel it takes into a non-candidate, and discovery turns them
// back into candidates when it is done.
#pragma once

#include <cstdint>

/// A pixel of a bright run, not yet taken into a region.
inline constexpr uint8_t kCandidate = 0;

/// A pixel that is not bright, or one that a region has taken.
inline constexpr uint8_t kNotCandidate = 255;

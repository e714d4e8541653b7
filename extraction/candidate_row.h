// The candidate bytes of one row of the threshold scan (private to the component).
//
// A pixel is bright when its map cell's value is above the threshold or its own luminance,
// (0.299 R + 0.587 G) + 0.114 B in single precision, is; a NaN is never above it. The mask
// byte of a bright pixel is kCandidate, of any other kNotCandidate.
#pragma once

#include <cstdint>

/// Writes the `width` mask bytes of one row of pixels (`channels` floats each, red first).
/// `mapBright` holds one byte per pixel, non-zero where the pixel's map cell is above the
/// threshold; null where there is no map. The plain form: one pixel at a time. Kept as the
/// oracle that the fast form is held against.
void MarkCandidateRowPlain(const float* pixels, int32_t channels, int32_t width,
                           const uint8_t* mapBright, float threshold, uint8_t* maskRow);

/// The same bytes, with SIMD across the pixels of the row on the widest instruction set the
/// processor has. Here `mapBright` bytes must be 0 or 255.
void MarkCandidateRowSimd(const float* pixels, int32_t channels, int32_t width,
                          const uint8_t* mapBright, float threshold, uint8_t* maskRow);

/// The instruction set MarkCandidateRowSimd runs on in this process ("AVX2", "SSE4", ...).
const char* CandidateRowSimdTarget();

// Grey dilation of a detection map with a fixed 5 x 5 element (private to the component).
//
// Destination value (x, y) = the largest source value over the element centred on (x, y) that
// is greater than 0, else 0: m starts at 0 and a sample replaces it only when greater, so a
// NaN never wins and samples outside the map are skipped. The element is three rows of five
// columns plus the centre column one further row up and down.
#pragma once

#include <cstdint>
#include <vector>

/// A member of the element, as an offset from its centre.
struct DilationOffset {
    int32_t row;
    int32_t column;
};

/// The element's 17 members, top row first, each row left to right: the order in which every
/// form compares its samples.
inline constexpr DilationOffset kDilationElement[17] = {
    {-2, 0},                                        //
    {-1, -2}, {-1, -1}, {-1, 0}, {-1, 1}, {-1, 2},  //
    {0, -2},  {0, -1},  {0, 0},  {0, 1},  {0, 2},   //
    {1, -2},  {1, -1},  {1, 0},  {1, 1},  {1, 2},   //
    {2, 0},
};

/// The plain form: every sample tested against the map's bounds. Kept as the oracle that
/// the fast form is held against.
void DilatePassPlain(const std::vector<float>& source, std::vector<float>& destination,
                     int32_t width, int32_t height);

/// The positions whose element reaches outside the map, rows 0, 1, height - 2, height - 1
/// and columns 0, 1, width - 2, width - 1, in the plain form; the other positions are left
/// alone.
void DilateFramePlain(const float* source, float* destination, int32_t width, int32_t height);

/// The positions whose whole element lies inside the map, rows 2 … height − 3 and columns
/// 2 … width − 3, without bounds tests and with SIMD across the columns of a row. The same
/// bits as the plain form there; the other positions are left alone.
void DilateInteriorSimd(const float* source, float* destination, int32_t width, int32_t height);

/// The instruction set DilateInteriorSimd runs on in this process ("AVX2", "SSE4", ...).
const char* DilationSimdTarget();

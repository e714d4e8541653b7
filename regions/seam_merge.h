// Regions that meet across the image's left/right edge (private to the component).
//
// The left and right edges of an equirectangular image are the same meridian, so an area the
// edge cuts is one area: its pieces become one region. Two regions are seam neighbours when
// one holds a pixel in column width - 1 of some row r and the other a pixel in column 0 of row
// r - 1, r or r + 1; seam neighbours and chains of them form a group. A group of one region
// stays exactly as it is (also a region that meets only itself across the edge). A larger
// group is merged into its first-discovered member, the others added to it in discovery
// order: pixel count, removed energy in single precision, both luminance sums in double
// precision, pixel lists appended. Its centroid is the mean of all the members' contours
// (members in discovery order, each in walk order), summed in double with a column c below
// width / 2 counted as c + width, truncated toward zero, and a column mean of width or more
// reduced by width.
#pragma once

#include <cstdint>
#include <vector>

#include "core/light_region.h"
#include "core/packed_pixel.h"

/// Whether the region holds a pixel in column 0 or column width - 1.
bool HoldsSideColumnPixel(const LightRegion& region, int32_t width);

/// Merges the groups of seam neighbours in `regionList`, which is in discovery order and keeps
/// it; merged-away regions are deleted and leave the list. `sideContours[i]` is the contour of
/// regionList[i] when that region holds a side-column pixel, and empty otherwise; regions with
/// an empty entry take no part.
void MergeSeamRegions(std::vector<LightRegion*>& regionList,
                      const std::vector<std::vector<PackedPixel>>& sideContours, int32_t width,
                      int32_t height);

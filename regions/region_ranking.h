// Ranking of the regions, best first (private to the component).
#pragma once

#include <vector>

struct LightRegion;

/// Whether region a ranks before region b.
bool RegionPrecedes(const LightRegion& a, const LightRegion& b);

/// Sorts best first with a top-down merge sort that ends and permutes whatever the test
/// answers; ties keep their order.
void RankRegions(std::vector<LightRegion*>& regionList);

// Merging of the regions that meet across the image's left/right edge.
#include "regions/seam_merge.h"

#include <cstddef>

namespace {

// Owners are indices into the region list, which start at 0, so -1 cannot be mistaken for one.
constexpr int32_t kNoRegion = -1;

/// The region holding each row's pixel in one side column, or kNoRegion.
struct SideColumnOwners {
    std::vector<int32_t> left;
    std::vector<int32_t> right;
};

// `sideContours` runs parallel to `regionList`, and pixel rows index the result directly, so they
// must lie in [0, height).
SideColumnOwners FindSideColumnOwners(const std::vector<LightRegion*>& regionList,
                                      const std::vector<std::vector<PackedPixel>>& sideContours,
                                      int32_t width, int32_t height) {
    SideColumnOwners owners{std::vector<int32_t>(static_cast<std::size_t>(height), kNoRegion),
                            std::vector<int32_t>(static_cast<std::size_t>(height), kNoRegion)};
    for (std::size_t index = 0; index < regionList.size(); ++index) {
        if (sideContours[index].empty()) {
            continue;
        }
        for (const PackedPixel position : regionList[index]->pixels) {
            const int32_t column = PackedColumn(position);
            const auto row = static_cast<std::size_t>(PackedRow(position));
            if (column == 0) {
                owners.left[row] = static_cast<int32_t>(index);
            }
            // A separate test, not an else: in an image one column wide, column 0 is also the last
            // column and the pixel owns both sides.
            if (column == width - 1) {
                owners.right[row] = static_cast<int32_t>(index);
            }
        }
    }
    return owners;
}

/// Groups as a forest whose every root is its group's first-discovered member.
class SeamGroups {
public:
    explicit SeamGroups(std::size_t regionCount) : parent_(regionCount) {
        for (std::size_t index = 0; index < regionCount; ++index) {
            parent_[index] = index;
        }
    }

    // Walks up to the root and shortens the path on the way by pointing entries at their
    // grandparent. With the chain 3 -> 2 -> 1 -> 0, First(3) points 3 at 1, steps to 1, then
    // reaches 0.
    std::size_t First(std::size_t index) {
        while (parent_[index] != index) {
            parent_[index] = parent_[parent_[index]];
            index = parent_[index];
        }
        return index;
    }

    // The larger root goes under the smaller, so a root stays the lowest index of its group, which
    // the merging relies on. Join(4, 2) then Join(2, 1) makes 1 the root of all three; joining two
    // members of one group changes nothing.
    void Join(std::size_t a, std::size_t b) {
        const std::size_t firstA = First(a);
        const std::size_t firstB = First(b);
        if (firstA < firstB) {
            parent_[firstB] = firstA;
        } else if (firstB < firstA) {
            parent_[firstA] = firstB;
        }
    }

private:
    std::vector<std::size_t> parent_;
};

// The centroid is not touched here: it cannot be had from the two old centroids and is set once
// the whole group is summed.
void AddRegion(LightRegion& into, const LightRegion& from) {
    into.pixelCount += from.pixelCount;
    into.removedEnergy[0] += from.removedEnergy[0];
    into.removedEnergy[1] += from.removedEnergy[1];
    into.removedEnergy[2] += from.removedEnergy[2];
    into.removedLuminance += from.removedLuminance;
    into.sourceLuminance += from.sourceLuminance;
    into.pixels.insert(into.pixels.end(), from.pixels.begin(), from.pixels.end());
}

/// The sums of a group's centroid, with the left half of the image counted one width further
/// right, so that the two sides of the edge average to a point near it.
struct SeamCentroidSums {
    double rowSum = 0.0;
    double columnSum = 0.0;
    std::size_t count = 0;

    void Add(const std::vector<PackedPixel>& contour, int32_t width) {
        for (const PackedPixel position : contour) {
            const int32_t column = PackedColumn(position);
            // With width 100, columns 99 and 1 count as 99 and 101 and average to 100, which
            // Centroid turns into column 0; unshifted they would average to 50, the middle of the
            // image.
            columnSum += column < width / 2 ? column + width : column;
            rowSum += PackedRow(position);
        }
        count += contour.size();
    }

    // Needs a count above zero. Callers ask only for merged groups, whose members were joined
    // through side columns and so have non-empty contours.
    PackedPixel Centroid(int32_t width) const {
        const double entries = static_cast<double>(count);
        const auto rowMean = static_cast<int32_t>(rowSum / entries);
        auto columnMean = static_cast<int32_t>(columnSum / entries);
        // Shifted columns stay below 1.5 widths, so one subtraction brings the mean back into the
        // image.
        if (columnMean >= width) {
            columnMean -= width;
        }
        return PackPixel(rowMean, columnMean);
    }
};

}  // namespace

bool HoldsSideColumnPixel(const LightRegion& region, int32_t width) {
    for (const PackedPixel position : region.pixels) {
        const int32_t column = PackedColumn(position);
        if (column == 0 || column == width - 1) {
            return true;
        }
    }
    return false;
}

void MergeSeamRegions(std::vector<LightRegion*>& regionList,
                      const std::vector<std::vector<PackedPixel>>& sideContours, int32_t width,
                      int32_t height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const SideColumnOwners owners = FindSideColumnOwners(regionList, sideContours, width, height);

    // Seam neighbours
    SeamGroups groups(regionList.size());
    bool anyJoined = false;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t right = owners.right[static_cast<std::size_t>(row)];
        if (right == kNoRegion) {
            continue;
        }
        // Three rows, so that pixels touching diagonally across the edge also join: right row 5
        // looks at left rows 4, 5 and 6. Rows do not wrap at the top or bottom.
        for (int32_t leftRow = row - 1; leftRow <= row + 1; ++leftRow) {
            if (leftRow < 0 || leftRow >= height) {
                continue;
            }
            const int32_t left = owners.left[static_cast<std::size_t>(leftRow)];
            if (left != kNoRegion && left != right) {
                groups.Join(static_cast<std::size_t>(left), static_cast<std::size_t>(right));
                anyJoined = true;
            }
        }
    }
    // Without a join the list, its regions and their centroids stay untouched.
    if (!anyJoined) {
        return;
    }

    // Groups of more than one region
    const std::size_t regionCount = regionList.size();
    std::vector<std::size_t> firstOf(regionCount);
    std::vector<bool> merges(regionCount, false);
    for (std::size_t index = 0; index < regionCount; ++index) {
        // Looked up only after the last join, when the roots are final; the loops below rely on
        // these values not changing.
        firstOf[index] = groups.First(index);
        if (firstOf[index] != index) {
            merges[firstOf[index]] = true;
        }
    }

    // Merging, members in discovery order: each group's first member comes before the others
    std::vector<SeamCentroidSums> sums(regionCount);
    // With firstOf = {0, 1, 0, 1, 4}, region 2 is added to 0 and 3 to 1, while 4 is alone and
    // skipped. The first member's own contour is summed as well, though its pixels are already in
    // place.
    for (std::size_t index = 0; index < regionCount; ++index) {
        const std::size_t first = firstOf[index];
        if (!merges[first]) {
            continue;
        }
        sums[first].Add(sideContours[index], width);
        if (first != index) {
            AddRegion(*regionList[first], *regionList[index]);
        }
    }

    // The merged-away regions leave the list; the others keep their order
    std::size_t kept = 0;
    // Deleting waits for this second pass, after all members have been read. `kept` never passes
    // `index`, so moving an entry forward cannot overwrite one still to be visited.
    for (std::size_t index = 0; index < regionCount; ++index) {
        if (firstOf[index] != index) {
            delete regionList[index];
            continue;
        }
        if (merges[index]) {
            regionList[index]->centroid = sums[index].Centroid(width);
        }
        regionList[kept++] = regionList[index];
    }
    regionList.resize(kept);
}

/*
 * Linear scan for the peak that PrepareDetectionMap reports as mapMaximum.
 */
#include "detection/map_maximum.h"

float MapMaximum(const std::vector<float>& map) {
    // front() below needs at least one element.
    if (map.empty()) {
        return 0.0f;
    }
    float maximum = map.front();
    for (const float value : map) {
        if (value > maximum) {
            maximum = value;
        }
    }
    return maximum;
}

// From a centroid pixel to a light's direction (private to the component).
#pragma once

#include "platform/ZOKMath.h"

/// (x, y, z) scaled to unit length; returned unchanged when its squared length is exactly 1,
/// (1, 0, 0) when it is 0.
ZOKMathVector ToUnitDirection(double x, double y, double z);

// The library's values as Python sees them: floats in reprs as their shortest round-trip
// decimals, directions, colours and vectors as tuples.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/vector3.h"

namespace hdri_lights_python {

namespace py = pybind11;

/// The shortest round-trip decimal of a float32 (or a double), so that a repr shows the
/// library's value and no more digits; Python's repr for a value that is not finite.
std::string Short(float value);
std::string Short(double value);

py::tuple Direction(const ZOKVisHDRILight& light);
py::tuple Colour(const ZOKVisColorf& colour);
py::tuple Vector(const zok::scene::Vector3& v);
zok::scene::Vector3 VectorFrom(py::handle item);

}  // namespace hdri_lights_python

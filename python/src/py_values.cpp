/*
 * Turns the library's numbers, colours and vectors into Python text and tuples, and a sequence of
 * three numbers back into a vector, for the reprs, properties and pickling of the bound classes.
 */
#include "py_values.h"

#include <pybind11/stl.h>

#include <array>
#include <cmath>

#include "files/lights_json.h"

namespace hdri_lights_python {

std::string Short(float value) {
    // JSON has no NaN or infinity, so those take Python's spelling: nan, inf or -inf.
    return std::isfinite(value) ? hdri_lights::FormatJsonNumber(value)
                                : py::repr(py::float_(value)).cast<std::string>();
}

std::string Short(double value) {
    return std::isfinite(value) ? hdri_lights::FormatJsonNumber(value)
                                : py::repr(py::float_(value)).cast<std::string>();
}

py::tuple Direction(const ZOKVisHDRILight& light) {
    return py::make_tuple(light.direction.x, light.direction.y, light.direction.z);
}

py::tuple Colour(const ZOKVisColorf& colour) {
    return py::make_tuple(colour.red, colour.green, colour.blue, colour.alpha);
}

py::tuple Vector(const zok::scene::Vector3& v) {
    return py::make_tuple(v.x, v.y, v.z);
}

zok::scene::Vector3 VectorFrom(py::handle item) {
    // Accepts a sequence of exactly three numbers; anything else throws py::cast_error.
    const auto v = item.cast<std::array<double, 3>>();
    return {v[0], v[1], v[2]};
}

}  // namespace hdri_lights_python

// The classes of the hdri_lights._core extension, each bound in its own file.
#pragma once

#include <pybind11/pybind11.h>

namespace hdri_lights_python {

/// Binds hdri_lights.Light (py_light.cpp).
void BindLight(pybind11::module_& module);
/// Binds hdri_lights.Extraction (py_extraction.cpp).
void BindExtraction(pybind11::module_& module);

}  // namespace hdri_lights_python

// The tool's catalogue rules for the package's Dask driver (hdri_lights.dask): the listing,
// batch's output options, the work on one input (up to date or not, the files it writes) and
// the manifest lines are the very functions `hdri-lights batch` runs, so both write and skip
// alike.
#pragma once

#include <pybind11/pybind11.h>

namespace hdri_lights_python {

/// Adds the private functions `_list_catalogue`, `_header_pixels`, `_output_options`,
/// `_check_outputs`, `_process_input`, `_manifest_name`, `_manifest_line` and `_settings_table`
/// to `module`.
void AddCatalogueFunctions(pybind11::module_& module);

}  // namespace hdri_lights_python

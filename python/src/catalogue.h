// The tool's catalogue rules for the package's Dask driver (hdri_lights.dask): the listing,
// the output names, "up to date", the JSON's input record and the manifest lines are the very
// functions `hdri-lights batch` runs, so both write and skip alike.
#pragma once

#include <pybind11/pybind11.h>

namespace hdri_lights_python {

/// Adds the private functions `_list_catalogue`, `_json_path`, `_up_to_date`, `_input_stamp`,
/// `_with_input_stamp`, `_write_text`, `_manifest_name`, `_manifest_line`, `_settings_record`
/// and `_settings_table` to `module`.
void AddCatalogueFunctions(pybind11::module_& module);

}  // namespace hdri_lights_python

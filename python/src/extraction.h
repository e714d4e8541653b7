// One extraction from Python: its own instance of the component, run with the GIL released,
// and what it leaves for the caller.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>

#include "image_arrays.h"
#include "image_files.h"
#include "scene/light_quantities.h"
#include "workflow/extraction_run.h"
#include "workflow/extraction_settings.h"

namespace hdri_lights_python {

/// A light as Python sees it: the component's record and the scene library's quantities.
struct Light {
    ZOKVisHDRILight record;
    zok::scene::LightQuantities quantities;
    int32_t rank = 1;  ///< among the component's lights, 1 its best
};

class Extraction {
public:
    /// Extracts the lights of `source` (an array or a path) with `settings`, as the tool runs
    /// an extraction. The instance stays with the result, for pixel_colors.
    static Extraction Run(py::handle source, const zok_workflow::ExtractionSettings& settings);

    int32_t width() const { return outcome_.facts.width; }
    int32_t height() const { return outcome_.facts.height; }
    float mapMaximum() const { return outcome_.mapMaximum; }
    const zok_workflow::ExtractionFacts& facts() const { return outcome_.facts; }
    std::vector<Light> lights() const;
    const py::array& processed() const { return processed_; }
    const py::array& source() const { return source_; }
    /// The path as given, or None for an array.
    const py::object& path() const { return path_; }

    /// Source and processed colours (alpha 1) at column x, row y, clamped into the image.
    std::array<ZOKVisColorf, 2> PixelColors(int64_t x, int64_t y);

    /// The tool's JSON line, settings and run record included; `source` is written as given,
    /// the path by default ("" for an array).
    std::string ToJson(const std::optional<std::string>& source) const;

private:
    zok_workflow::Instance instance_;
    zok_workflow::ExtractionSettings settings_;
    zok_workflow::ExtractionOutcome outcome_;  // its processed image is processed_'s
    py::array source_;
    py::array processed_;
    py::object path_ = py::none();
    std::string pathBytes_;
};

}  // namespace hdri_lights_python

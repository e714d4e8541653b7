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
#include "tools/hdri-lights/source_image.h"

namespace hdri_lights_python {

/// A light as Python sees it: the component's record and the scene library's quantities.
struct Light {
    ZOKVisHDRILight record;
    zok::scene::LightQuantities quantities;
};

class Extraction {
public:
    /// Extracts the lights of `source` (an array or a path) with `parameters`. The instance
    /// stays with the result, for pixel_colors.
    static Extraction Run(py::handle source, const ZOKVisHDRILightParameters& parameters);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    float mapMaximum() const { return result_.mapMaximum; }
    std::vector<Light> lights() const;
    const py::array& processed() const { return processed_; }
    const py::array& source() const { return source_; }
    /// The path as given, or None for an array.
    const py::object& path() const { return path_; }

    /// Source and processed colours (alpha 1) at column x, row y, clamped into the image.
    std::array<ZOKVisColorf, 2> PixelColors(int64_t x, int64_t y);

    /// The tool's JSON line; `source` is written as given, the path by default ("" for an
    /// array).
    std::string ToJson(const std::optional<std::string>& source) const;

private:
    hdri_lights::Instance instance_;
    ZOKVisHDRILightResult result_;  // its processed image belongs to processed_
    std::vector<zok::scene::LightQuantities> quantities_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    py::array source_;
    py::array processed_;
    py::object path_ = py::none();
    std::string pathBytes_;
};

}  // namespace hdri_lights_python

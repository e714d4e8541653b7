// hdri_lights.Extraction: the result of one extraction, with its lights, images and JSON.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>

#include "bindings.h"
#include "extraction.h"
#include "py_values.h"

namespace hdri_lights_python {

// No constructor is bound, so Python cannot create an Extraction itself and gets one from extract.
// All the properties are read-only, and assigning to one raises AttributeError. The threshold and
// the two pixel counts come from the single facts() record through small lambdas, while the others
// bind member functions directly. A new property also belongs in the class docstring, which lists
// them by hand.
void BindExtraction(py::module_& module) {
    py::class_<Extraction>(module, "Extraction", R"doc(The result of one extraction.

width, height  the source's size in pixels
map_maximum    the filtered detection map's maximum (0 when the map is empty)
lights         the lights, best first (a list of Light)
threshold      the threshold the component used (from threshold_relative when given)
non_finite_pixels  source pixels with a NaN or infinite R, G or B
negative_pixels    source pixels with a finite R, G or B below 0
processed      float32 array of the source's shape: the source with the lights' areas
               removed; it owns the library's buffer (no copy)
source         the source as the library read it: the array itself when it was used in
               place, the converted copy, or the image read from the file
path           the path as given, or None for an array source)doc")
        .def_property_readonly("width", &Extraction::width)
        .def_property_readonly("height", &Extraction::height)
        .def_property_readonly("map_maximum", &Extraction::mapMaximum)
        .def_property_readonly("lights", &Extraction::lights,
                               "The lights, best first (a new list of Light each time).")
        .def_property_readonly(
            "threshold", [](const Extraction& e) { return e.facts().threshold; },
            "The threshold the component used (from threshold_relative when given).")
        .def_property_readonly(
            "non_finite_pixels", [](const Extraction& e) { return e.facts().nonFinitePixels; },
            "Source pixels with a NaN or infinite R, G or B.")
        .def_property_readonly(
            "negative_pixels", [](const Extraction& e) { return e.facts().negativePixels; },
            "Source pixels with a finite R, G or B below 0 (repair_negative sets them to 0).")
        .def_property_readonly("processed", &Extraction::processed)
        .def_property_readonly("source", &Extraction::source)
        .def_property_readonly("path", &Extraction::path)
        .def(
            "pixel_colors",
            [](Extraction& extraction, int64_t x, int64_t y) {
                // Entry 0 is the source's colour and entry 1 the processed image's, the order the
                // returned pair promises. The coordinates are signed 64-bit, so a negative
                // position is accepted as an argument and gets as far as the clamping: x = -5
                // reads column 0.
                const auto colours = extraction.PixelColors(x, y);
                return py::make_tuple(Colour(colours[0]), Colour(colours[1]));
            },
            py::arg("x"), py::arg("y"), R"doc(pixel_colors(x, y) -> (source, processed)

The colours (red, green, blue, 1.0) of the source and of the processed image at column x,
row y, the position clamped into the image.)doc")
        .def("to_json", &Extraction::ToJson, py::arg("source") = py::none(),
             R"doc(to_json(source=None) -> str

The JSON line (newline included) that `hdri-lights extract --json` writes for this
extraction, byte for byte. Its "source" is the path as given, or source when given ("" for
an array source without it).)doc")
        .def("__repr__", [](const Extraction& extraction) {
            // Gives text such as <hdri_lights.Extraction 1024 x 512, map maximum 1.5, 3 lights>.
            // Short prints the maximum with no more digits than it needs, where std::to_string
            // would give six decimals. lights() builds a new list on each call, here just to be
            // counted, so printing costs more the more lights there are.
            return "<hdri_lights.Extraction " + std::to_string(extraction.width()) + " x " +
                   std::to_string(extraction.height()) + ", map maximum " +
                   Short(extraction.mapMaximum()) + ", " +
                   std::to_string(extraction.lights().size()) + " lights>";
        });
}

}  // namespace hdri_lights_python

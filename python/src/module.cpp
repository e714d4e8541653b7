// The hdri_lights._core extension: the component's extraction for Python programs.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

#include <ImfThreading.h>

#include "catalogue.h"
#include "extraction.h"
#include "extraction_settings.h"
#include "files/lights_json.h"
#include "image_arrays.h"
#include "image_files.h"
#include "platform/ZOKPixelImage.h"
#include "scene/directions.h"
#include "workflow/extraction_settings.h"

namespace hdri_lights_python {

namespace {

// A float32 as its shortest round-trip decimal, so that a repr shows the library's value and
// no more digits.
std::string Short(float value) {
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
    const auto v = item.cast<std::array<double, 3>>();
    return {v[0], v[1], v[2]};
}

std::string LightRepr(const Light& light) {
    const ZOKVisHDRILight& record = light.record;
    const zok::scene::Vector3& direction = light.quantities.energyDirection;
    return "Light(direction=(" + Short(direction.x) + ", " + Short(direction.y) + ", " +
           Short(direction.z) + "), colour=(" + Short(record.colour.red) + ", " +
           Short(record.colour.green) + ", " + Short(record.colour.blue) + ", " +
           Short(record.colour.alpha) + "), intensity=" + Short(record.intensity) +
           ", pixel_count=" + std::to_string(record.pixelCount) +
           ", vertical_angle=" + Short(record.verticalAngle) +
           ", horizontal_angle=" + Short(record.horizontalAngle) + ")";
}

py::tuple LightState(const Light& light) {
    const ZOKVisHDRILight& record = light.record;
    const zok::scene::LightQuantities& quantities = light.quantities;
    return py::make_tuple(record.verticalAngle, record.horizontalAngle, Direction(record),
                          record.pixelCount, record.intensity, Colour(record.colour),
                          py::cast(quantities.irradiance), quantities.solidAngle,
                          quantities.coneHalfAngle, Vector(quantities.energyDirection),
                          Vector(quantities.imageEnergyDirection),
                          py::cast(quantities.normalIrradiance), quantities.angularDiameter,
                          Vector(quantities.spread.majorAxis), Vector(quantities.spread.minorAxis),
                          quantities.spread.majorHalfExtent, quantities.spread.minorHalfExtent);
}

Light LightFromState(const py::tuple& state) {
    if (state.size() != 17) {
        throw py::value_error("Light: expected a state of 17 items");
    }
    Light light;
    ZOKVisHDRILight& record = light.record;
    record.verticalAngle = state[0].cast<double>();
    record.horizontalAngle = state[1].cast<double>();
    const auto direction = state[2].cast<std::array<float, 3>>();
    record.direction.x = direction[0];
    record.direction.y = direction[1];
    record.direction.z = direction[2];
    record.pixelCount = state[3].cast<int32_t>();
    record.intensity = state[4].cast<float>();
    const auto colour = state[5].cast<std::array<float, 4>>();
    record.colour = ZOKVisColorf(colour[0], colour[1], colour[2], colour[3]);
    zok::scene::LightQuantities& quantities = light.quantities;
    quantities.irradiance = state[6].cast<std::array<double, 3>>();
    quantities.solidAngle = state[7].cast<double>();
    quantities.coneHalfAngle = state[8].cast<double>();
    quantities.energyDirection = VectorFrom(state[9]);
    quantities.imageEnergyDirection = VectorFrom(state[10]);
    quantities.normalIrradiance = state[11].cast<std::array<double, 3>>();
    quantities.angularDiameter = state[12].cast<double>();
    quantities.spread.majorAxis = VectorFrom(state[13]);
    quantities.spread.minorAxis = VectorFrom(state[14]);
    quantities.spread.majorHalfExtent = state[15].cast<double>();
    quantities.spread.minorHalfExtent = state[16].cast<double>();
    quantities.spread.angularDiameter = quantities.angularDiameter;
    return light;
}

constexpr const char* kReadDoc = R"doc(read(path) -> numpy.ndarray

Reads an OpenEXR, Radiance HDR (.hdr, .pic) or PFM file, told apart by its first bytes.

Returns a float32 array of shape (height, width, channels): 3 channels (RGB) or 4 (RGBA),
row 0 the top row. The array owns the pixels the library read; nothing is copied.

Raises FileNotFoundError (or another OSError) naming the path when the file cannot be
opened, ValueError when it is not an image the library reads, TypeError when path is not a
str or os.PathLike.)doc";

constexpr const char* kWriteDoc =
    R"doc(write(path, array, *, pixel_type=None, compression=None) -> None

Writes an image to path, in the format the name's extension gives: .exr (OpenEXR, as
`hdri-lights extract --output` writes it), .hdr (Radiance RGBE) or .pfm. The file is written
under a temporary name beside path and renamed into place, so a failed write leaves no
partial file and an existing file intact.

array: float array of shape (height, width, 3 or 4). A C-contiguous float32 array is written
in place; any other float array is converted first.
pixel_type: OpenEXR only: "float" (default, exact) or "half" (each value rounded once; a
finite value beyond 65504 is refused rather than written as infinity).
compression: OpenEXR only: "zip" (default), "none", "piz", or the lossy "dwaa" or "dwab".

Raises ValueError for another extension, an array that is not an image, a pixel type or
compression it does not know or for a file that is not OpenEXR, or a value beyond half's
range; TypeError for an array that is not of floats, FileNotFoundError when the folder does
not exist, OSError when the write fails.)doc";

constexpr const char* kSetThreadsDoc = R"doc(set_threads(count) -> None

The threads OpenEXR decodes and encodes files on and the image library copies and resizes large
images on, for the whole process, as the tool's --threads sets them. 1 (the default) keeps
that work on the calling thread. The results are the same whatever the count; the extraction
itself always runs on the caller's thread.)doc";

constexpr const char* kSetSpareBuffersDoc = R"doc(set_spare_buffers(per_size, total_bytes) -> None

How many freed image buffers of each size (2 MiB or more) the image library keeps for the next
image of that size, and how many bytes of them in all. A kept buffer saves the page faults of
fresh memory on every later extraction of the same size. The default keeps one of each size,
at most 2 GiB in all; set_spare_buffers(0, 0) keeps none. Setting the limits gives back every
buffer held now.)doc";

constexpr const char* kExtractHead = R"doc(extract(source, **settings) -> Extraction

Extracts the lights of one equirectangular HDRI, exactly as `hdri-lights extract` does.

source: a numpy array of shape (height, width, 3 or 4), or a path (str or os.PathLike) of
an OpenEXR, Radiance HDR or PFM file. A C-contiguous float32 array is read in place, without
a copy (keep it unchanged until the call returns); any other float array is converted once.
The source is never changed.

settings: the tool's long options, with '-' written '_'; each defaults to the tool's default,
and None means the default too. Values are read and checked as the tool reads and checks
them (ValueError with the tool's message, naming the keyword); suspicious values give a
UserWarning. Flags take True or False, numbers an int or a float (rounded once from its
shortest decimal to single precision, as the tool rounds what is typed: threshold=1.4 is
--threshold 1.4), rotate a text or a list of texts, orientation twelve numbers.

)doc";

constexpr const char* kExtractTail = R"doc(
Returns an Extraction. The GIL is released while the file is read and the lights are
extracted, so threads can extract different images at once.

Raises TypeError for a source that is neither an array of floats nor a path, an unknown
keyword or a value of the wrong type; ValueError for a source that is not an image (2-D,
1, 2 or 5 channels, empty), an unreadable file or a setting the tool refuses;
FileNotFoundError naming a missing file; RuntimeError with the reason when the extraction
itself fails (an image more than 32767 pixels on a side, a result that is not finite).)doc";

// The settings part of extract's docstring, from the settings table itself.
std::string ExtractDoc() {
    std::string doc = kExtractHead;
    for (const zok_workflow::SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
        std::string keyword(info.name);
        std::replace(keyword.begin(), keyword.end(), '-', '_');
        std::string value = info.kind == zok_workflow::SettingKind::Flag ? "False"
                            : info.defaultText.empty()                   ? "None"
                                                       : std::string(info.defaultText);
        if (info.kind == zok_workflow::SettingKind::Mode) {
            value = "\"" + value + "\"";
        }
        doc += "    " + keyword + "=" + value + "  (" + WithKeywords(std::string(info.range)) +
               ")\n        " + WithKeywords(std::string(info.help)) + "\n";
    }
    return doc + kExtractTail;
}

}  // namespace

}  // namespace hdri_lights_python

PYBIND11_MODULE(_core, module) {
    namespace py = pybind11;
    using hdri_lights_python::Extraction;
    module.doc() = "The compiled part of hdri_lights; use the hdri_lights package.";
    // The docstrings open with their own signatures, written for people.
    py::options options;
    options.disable_function_signatures();

    using hdri_lights_python::Light;
    py::class_<Light>(module, "Light", R"doc(One extracted light (read-only).

direction         unit vector (x, y, z) from the scene towards the light, Z up: its energy
                  direction, the centre of the energy it removed, which every export aims
                  along (the same as energy_direction)

The component's values, to the last bit (float32 values widened exactly):
component_direction  the component's own direction, through the centroid of the area's
                  outline: on a large or uneven area it can miss the light by tens of degrees
colour            (red, green, blue, alpha): the removed energy desaturated by a fifth,
                  not normalised; alpha is 1
intensity         solid-angle weighted removed luminance divided by pi
pixel_count       pixels of the light's area, at least 1
vertical_angle    radians: -pi/2 at the top row, 0 at the middle row
horizontal_angle  radians: 3pi/2 at the left column, pi/2 at the middle column

Physical quantities from the pixels it removed energy from (as the tool's JSON has them):
irradiance        (R, G, B): sum of (source - processed) x pixel solid angle, in the image's
                  units: the light's share of the sphere's integral
normal_irradiance (R, G, B): the same with each pixel weighted by its cosine to the energy
                  direction: what a surface facing the light receives, a distant light's
                  strength
solid_angle       steradians of those pixels; cone_half_angle the cone's half-angle, degrees
angular_diameter  degrees: the uniform disc with the same half-energy radius, 2 sqrt(2) rho50
long_axis, long_half_angle, short_half_angle
                  the energy's spread about the energy direction: the unit direction of its
                  long principal axis and the half-angles (degrees) of the rectangle of the
                  same second moments
energy_direction  unit vector of the removed luminance, turned as the component's is
elevation         degrees of direction above the horizon; azimuth degrees from +X towards +Y,
                  in [0, 360))doc")
        .def_property_readonly(
            "direction",
            [](const Light& light) {
                return hdri_lights_python::Vector(light.quantities.energyDirection);
            },
            "Unit vector (x, y, z) from the scene towards the light: its energy direction.")
        .def_property_readonly(
            "component_direction",
            [](const Light& light) { return hdri_lights_python::Direction(light.record); },
            "The component's direction (through the area's outline's centroid).")
        .def_property_readonly(
            "colour",
            [](const Light& light) { return hdri_lights_python::Colour(light.record.colour); },
            "(red, green, blue, alpha) of the light; alpha is 1.")
        .def_property_readonly(
            "intensity", [](const Light& light) { return light.record.intensity; },
            "Solid-angle weighted removed luminance divided by pi.")
        .def_property_readonly(
            "pixel_count", [](const Light& light) { return light.record.pixelCount; },
            "Pixels of the light's area.")
        .def_property_readonly(
            "vertical_angle", [](const Light& light) { return light.record.verticalAngle; },
            "Radians: -pi/2 at the top row, 0 at the middle row.")
        .def_property_readonly(
            "horizontal_angle", [](const Light& light) { return light.record.horizontalAngle; },
            "Radians: 3pi/2 at the left column, pi/2 at the middle column.")
        .def_property_readonly(
            "irradiance", [](const Light& light) { return py::cast(light.quantities.irradiance); },
            "(R, G, B) sum of (source - processed) x solid angle: the share of the sphere's "
            "integral.")
        .def_property_readonly(
            "normal_irradiance",
            [](const Light& light) { return py::cast(light.quantities.normalIrradiance); },
            "(R, G, B) irradiance on a surface facing the light: a distant light's strength.")
        .def_property_readonly(
            "angular_diameter", [](const Light& light) { return light.quantities.angularDiameter; },
            "Degrees: the uniform disc with the same half-energy radius.")
        .def_property_readonly(
            "long_axis",
            [](const Light& light) {
                return hdri_lights_python::Vector(light.quantities.spread.majorAxis);
            },
            "Unit direction of the long principal axis of the light's spread.")
        .def_property_readonly(
            "long_half_angle",
            [](const Light& light) { return light.quantities.spread.majorHalfExtent; },
            "Degrees: the long half-side of the rectangle of the same second moments.")
        .def_property_readonly(
            "short_half_angle",
            [](const Light& light) { return light.quantities.spread.minorHalfExtent; },
            "Degrees: the short half-side of the rectangle of the same second moments.")
        .def_property_readonly(
            "solid_angle", [](const Light& light) { return light.quantities.solidAngle; },
            "Steradians of the pixels the light removed energy from.")
        .def_property_readonly(
            "cone_half_angle", [](const Light& light) { return light.quantities.coneHalfAngle; },
            "Half-angle in degrees of the cone of that solid angle.")
        .def_property_readonly(
            "energy_direction",
            [](const Light& light) {
                return hdri_lights_python::Vector(light.quantities.energyDirection);
            },
            "Unit vector of the removed luminance, turned as direction is.")
        .def_property_readonly(
            "elevation",
            [](const Light& light) {
                return zok::scene::ElevationDegrees(light.quantities.energyDirection);
            },
            "Degrees of direction above the horizon.")
        .def_property_readonly(
            "azimuth",
            [](const Light& light) {
                return zok::scene::AzimuthDegrees(light.quantities.energyDirection);
            },
            "Degrees of direction from +X towards +Y, in [0, 360).")
        .def("__repr__", &hdri_lights_python::LightRepr)
        .def(py::pickle(&hdri_lights_python::LightState, &hdri_lights_python::LightFromState));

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
                const auto colours = extraction.PixelColors(x, y);
                return py::make_tuple(hdri_lights_python::Colour(colours[0]),
                                      hdri_lights_python::Colour(colours[1]));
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
            return "<hdri_lights.Extraction " + std::to_string(extraction.width()) + " x " +
                   std::to_string(extraction.height()) + ", map maximum " +
                   hdri_lights_python::Short(extraction.mapMaximum()) + ", " +
                   std::to_string(extraction.lights().size()) + " lights>";
        });

    module.def(
        "read",
        [](py::handle path) {
            const hdri_lights_python::FilePath file =
                hdri_lights_python::ReadPathArgument(path, "path");
            const hdri_lights::SourceImage source = hdri_lights_python::LoadImageFile(file);
            return hdri_lights_python::ArrayOverImage(*source.image.get());
        },
        py::arg("path"), hdri_lights_python::kReadDoc);
    module.def(
        "write",
        [](py::handle path, py::handle array, const std::optional<std::string>& pixelType,
           const std::optional<std::string>& compression) {
            const hdri_lights_python::FilePath file =
                hdri_lights_python::ReadPathArgument(path, "path");
            hdri_lights_python::WriteImageFile(
                file, hdri_lights_python::ImageArrayFrom(array, "array"), pixelType, compression);
        },
        py::arg("path"), py::arg("array"), py::kw_only(), py::arg("pixel_type") = py::none(),
        py::arg("compression") = py::none(), hdri_lights_python::kWriteDoc);
    static const std::string extractDoc = hdri_lights_python::ExtractDoc();
    module.def(
        "extract",
        [](py::handle source, const py::args& more, const py::kwargs& settings) {
            if (!more.empty()) {
                throw py::type_error(
                    "extract() takes the image as its only positional argument (" +
                    std::to_string(more.size() + 1) +
                    " were given); the settings are keywords, as in extract(image, lights=3)");
            }
            return Extraction::Run(source,
                                   hdri_lights_python::SettingsFromKeywords(settings, "extract()"));
        },
        py::arg("source"), extractDoc.c_str());
    module.def(
        "set_threads",
        [](int count) {
            if (count < 1 || count > 1024) {
                throw py::value_error("set_threads: count must be between 1 and 1024, got " +
                                      std::to_string(count));
            }
            Imf::setGlobalThreadCount(count > 1 ? count : 0);
            ZOKPixelImage::SetThreadCount(count);
        },
        py::arg("count"), hdri_lights_python::kSetThreadsDoc);
    module.def(
        "threads", [] { return ZOKPixelImage::GetThreadCount(); },
        "The thread count set_threads last set (1 before any call).");
    module.def(
        "set_spare_buffers",
        [](int perSize, std::size_t totalBytes) {
            if (perSize < 0) {
                throw py::value_error("set_spare_buffers: per_size must be at least 0, got " +
                                      std::to_string(perSize));
            }
            ZOKPixelImage::SetSpareBufferLimits(perSize, totalBytes);
        },
        py::arg("per_size"), py::arg("total_bytes"), hdri_lights_python::kSetSpareBuffersDoc);
    hdri_lights_python::AddCatalogueFunctions(module);
}

// hdri_lights.Light: one extracted light, read-only, with its repr and pickling.
#include <pybind11/stl.h>

#include <array>
#include <string>

#include "bindings.h"
#include "extraction.h"
#include "py_values.h"
#include "scene/directions.h"

namespace hdri_lights_python {

namespace {

// A summary for people, not a form to rebuild a Light from: solid angle, irradiance, spread and
// rank are left out, and pickling goes through LightState instead. The direction shown is the
// energy direction, so it agrees with the `direction` property and not with `component_direction`;
// the other values come from the component's record.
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

// The state is positional: LightFromState reads each item by its index, so the order here and the
// indices there must change together, along with the size it checks. Changing the number of items
// makes states pickled before the change fail that check, while swapping two items of the same
// type would go unnoticed and restore wrong values.
py::tuple LightState(const Light& light) {
    const ZOKVisHDRILight& record = light.record;
    const zok::scene::LightQuantities& quantities = light.quantities;
    // Items 0 to 5 come from the component's record, 6 to 16 from the physical quantities, and 17
    // is the rank. Item 2 is the component's direction and item 9 the energy direction that Python
    // sees as `direction`. The image energy direction (10) and the minor axis (14) have no
    // property of their own, but are carried so that a restored Light is complete.
    // Single-precision values widen exactly to Python floats, so they come back unchanged.
    return py::make_tuple(
        record.verticalAngle, record.horizontalAngle, Direction(record), record.pixelCount,
        record.intensity, Colour(record.colour), py::cast(quantities.irradiance),
        quantities.solidAngle, quantities.coneHalfAngle, Vector(quantities.energyDirection),
        Vector(quantities.imageEnergyDirection), py::cast(quantities.normalIrradiance),
        quantities.angularDiameter, Vector(quantities.spread.majorAxis),
        Vector(quantities.spread.minorAxis), quantities.spread.majorHalfExtent,
        quantities.spread.minorHalfExtent, light.rank);
}

// The inverse of LightState, used when a Light is unpickled or copied with the copy module. It
// fills a fresh Light item by item, and an exception on the way discards it, so Python never
// receives a half-filled one.
Light LightFromState(const py::tuple& state) {
    // Tested before any item is read, so a state of another length gives one clear ValueError. An
    // item of the wrong type fails later, in its own cast, which Python sees as a RuntimeError.
    if (state.size() != 18) {
        throw py::value_error("Light: expected a state of 18 items");
    }
    Light light;
    ZOKVisHDRILight& record = light.record;
    record.verticalAngle = state[0].cast<double>();
    record.horizontalAngle = state[1].cast<double>();
    // The cast wants exactly three numbers and narrows them to single precision. Nothing is lost
    // for a state from LightState, whose values began as floats.
    const auto direction = state[2].cast<std::array<float, 3>>();
    record.direction.x = direction[0];
    record.direction.y = direction[1];
    record.direction.z = direction[2];
    // The cast refuses an integer outside the 32-bit range instead of wrapping it round, and
    // refuses a float as well.
    record.pixelCount = state[3].cast<int32_t>();
    record.intensity = state[4].cast<float>();
    const auto colour = state[5].cast<std::array<float, 4>>();
    // The four numbers are red, green, blue and alpha, in the order in which Colour packs them.
    record.colour = ZOKVisColorf(colour[0], colour[1], colour[2], colour[3]);
    zok::scene::LightQuantities& quantities = light.quantities;
    // LightState stores this array through py::cast, which makes a Python list, while directions
    // are stored as tuples. The array cast accepts either, as long as it holds three numbers.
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
    // The spread has an angular diameter of its own that the state does not carry, so it is filled
    // from item 12. This line must stay after the one that reads that item, or it would copy a
    // value not yet restored.
    quantities.spread.angularDiameter = quantities.angularDiameter;
    light.rank = state[17].cast<int32_t>();
    return light;
}

}  // namespace

// No constructor is bound: a Light reaches Python from an Extraction or by unpickling. Two
// directions must be kept apart here. `direction`, `energy_direction`, `elevation` and `azimuth`
// all use the energy direction, while `component_direction` uses the record's own. Each getter
// builds a new tuple, list or number, so changing a returned list does not alter the light. A
// field added to Light needs a place in LightState and LightFromState too, or it is lost in
// pickling.
void BindLight(py::module_& module) {
    py::class_<Light>(module, "Light", R"doc(One extracted light (read-only).

direction         unit vector (x, y, z) from the scene towards the light, Z up: its energy
                  direction, the centre of the energy it removed, which every export aims
                  along (the same as energy_direction)

The component's values, to the last bit (float32 values widened exactly):
rank              its rank among the component's lights (1 its best): with min_share above
                  0 (0.01 by default) or strongest, the lights are listed strongest first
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
            [](const Light& light) { return Vector(light.quantities.energyDirection); },
            "Unit vector (x, y, z) from the scene towards the light: its energy direction.")
        .def_property_readonly(
            "rank", [](const Light& light) { return light.rank; },
            "Its rank among the component's lights (1 its best); the lights are listed "
            "strongest first.")
        .def_property_readonly(
            "component_direction", [](const Light& light) { return Direction(light.record); },
            "The component's direction (through the area's outline's centroid).")
        .def_property_readonly(
            "colour", [](const Light& light) { return Colour(light.record.colour); },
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
            [](const Light& light) { return Vector(light.quantities.spread.majorAxis); },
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
            [](const Light& light) { return Vector(light.quantities.energyDirection); },
            "Unit vector of the removed luminance, turned as direction is.")
        .def_property_readonly(
            "elevation",
            [](const Light& light) {
                // Taken from the energy direction, so it agrees with `direction` and can differ
                // from `vertical_angle`, which is the component's angle in radians. With Z up, a
                // light straight overhead, (0, 0, 1), is at 90 degrees and one on the horizon at
                // 0.
                return zok::scene::ElevationDegrees(light.quantities.energyDirection);
            },
            "Degrees of direction above the horizon.")
        .def_property_readonly(
            "azimuth",
            [](const Light& light) {
                // Also taken from the energy direction. (0, 1, 0) gives 90 degrees, and (0, -1, 0)
                // gives 270 and not -90, since the range starts at 0.
                return zok::scene::AzimuthDegrees(light.quantities.energyDirection);
            },
            "Degrees of direction from +X towards +Y, in [0, 360).")
        .def("__repr__", &LightRepr)
        .def(py::pickle(&LightState, &LightFromState));
}

}  // namespace hdri_lights_python

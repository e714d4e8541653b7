// A Blender Python script. Blender is +Z up and its unrotated world puts the image centre at
// +X, so our direction p is (-p_y, p_x, p_z) there. A sun shines along its object's local -Z;
// its angle is the light's angular diameter in radians. Cycles spreads a sun's strength S
// evenly over the solid angle of its disc, so a surface facing it receives S·(1 + cos α)/2 (α
// half the angle; measured): the strength that delivers E⊥ (in W/m², the image's units read as
// such) is E⊥·2/(1 + cos α). A rectangle is an area light (RECTANGLE, shining along its local -Z):
// Cycles gives an area light of power P and area A the radiance P / (4·A) in the units in which
// a sun's strength is irradiance (measured: a plane facing it receives what that radiance over
// the rectangle's solid angle gives), so its power is 4·A·L.
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "scene/directions.h"
#include "scene/number_text.h"
#include "scene/scene_export.h"

namespace zok::scene {

namespace {

/// A Python string literal (JSON's escapes are Python's).
std::string PythonString(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

constexpr const char* kScriptBody = R"PY(

def _folder():
    """The folder of this script, run from a file or from Blender's text editor."""
    path = globals().get("__file__") or ""
    if not os.path.isfile(path):
        space = getattr(bpy.context, "space_data", None)
        text = getattr(space, "text", None)
        path = bpy.path.abspath(text.filepath) if text is not None and text.filepath else ""
    return os.path.dirname(os.path.abspath(path)) if path else os.getcwd()


def _linear(image):
    for name in ("Linear", "Linear Rec.709"):
        try:
            image.colorspace_settings.name = name
            return
        except TypeError:
            pass


def build():
    scene = bpy.context.scene
    world = scene.world or bpy.data.worlds.new("World")
    scene.world = world
    world.use_nodes = True
    nodes = world.node_tree.nodes
    links = world.node_tree.links
    nodes.clear()
    texture = nodes.new("ShaderNodeTexEnvironment")
    texture.image = bpy.data.images.load(os.path.join(_folder(), IMAGE), check_existing=True)
    _linear(texture.image)
    texture.projection = "EQUIRECTANGULAR"
    if ENVIRONMENT_ROTATION is not None:
        coordinates = nodes.new("ShaderNodeTexCoord")
        mapping = nodes.new("ShaderNodeMapping")
        mapping.vector_type = "POINT"
        mapping.inputs["Rotation"].default_value = (
            mathutils.Matrix(ENVIRONMENT_ROTATION).to_euler("XYZ"))
        links.new(coordinates.outputs["Generated"], mapping.inputs["Vector"])
        links.new(mapping.outputs["Vector"], texture.inputs["Vector"])
    background = nodes.new("ShaderNodeBackground")
    background.inputs["Strength"].default_value = 1.0
    output = nodes.new("ShaderNodeOutputWorld")
    links.new(texture.outputs["Color"], background.inputs["Color"])
    links.new(background.outputs["Background"], output.inputs["Surface"])

    for name, rotation, colour, energy, angle in SUNS:
        sun = bpy.data.lights.new(name, "SUN")
        sun.energy = energy
        sun.color = colour
        sun.angle = angle
        holder = bpy.data.objects.new(name, sun)
        holder.rotation_mode = "QUATERNION"
        holder.rotation_quaternion = rotation
        scene.collection.objects.link(holder)
    for name, location, rotation, colour, power, width, height in AREAS:
        area = bpy.data.lights.new(name, "AREA")
        area.shape = "RECTANGLE"
        area.size = width
        area.size_y = height
        area.energy = power
        area.color = colour
        holder = bpy.data.objects.new(name, area)
        holder.location = location
        holder.rotation_mode = "QUATERNION"
        holder.rotation_quaternion = rotation
        scene.collection.objects.link(holder)
    # World matrices as the rotations give them, for whatever reads the scene next.
    bpy.context.view_layer.update()


build()
)PY";

}  // namespace

std::string WriteBlenderScript(const SceneExport& scene) {
    std::string out =
        "# Lights of " + PythonString(SourceFileName(scene.sourceName)) + " by hdri-lights.\n";
    out += "# Run: blender -b --factory-startup --python THIS_FILE (or in the text editor).\n";
    out += "import os\n\nimport bpy\nimport mathutils\n\n";
    out += "# The processed image, relative to this script.\n";
    out += "IMAGE = " + PythonString(scene.environmentImage) + "\n";
    if (IsIdentity(scene.orientation)) {
        out += "ENVIRONMENT_ROTATION = None\n";
    } else {
        // The world looks the image up at B·M⁻¹·B⁻¹ of each direction (B our frame to
        // Blender's); for a rotation M⁻¹ is its transpose.
        const auto& m = scene.orientation;
        const std::array<double, 9> r =
            InFrame({m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}, ToBlender);
        out += fmt::format("ENVIRONMENT_ROTATION = (({}, {}, {}), ({}, {}, {}), ({}, {}, {}))\n",
                           NumberText(r[0]), NumberText(r[1]), NumberText(r[2]), NumberText(r[3]),
                           NumberText(r[4]), NumberText(r[5]), NumberText(r[6]), NumberText(r[7]),
                           NumberText(r[8]));
    }
    out += "# name, rotation (w, x, y, z), colour, strength (W/m²), angle (radians)\n";
    out += "SUNS = [\n";
    for (std::size_t index = 0; index < scene.lights.size(); ++index) {
        const ExportLight& light = scene.lights[index];
        if (light.rectangle) {
            continue;
        }
        const Quaternion q = BlenderSunRotation(light.direction);
        const double angle = light.angularDiameter * std::numbers::pi / 180.0;
        const double strength = light.irradiance * 2.0 / (1.0 + std::cos(0.5 * angle));
        out +=
            fmt::format("    (\"light {}\", ({}, {}, {}, {}), ({}, {}, {}), {}, {}),\n", index + 1,
                        NumberText(q.w), NumberText(q.x), NumberText(q.y), NumberText(q.z),
                        NumberText(light.colour[0]), NumberText(light.colour[1]),
                        NumberText(light.colour[2]), NumberText(strength), NumberText(angle));
    }
    out += "]\n";
    out += "# name, location (m), rotation (w, x, y, z), colour, power (W), width and height (m)\n";
    out += "AREAS = [\n";
    for (std::size_t index = 0; index < scene.lights.size(); ++index) {
        const ExportLight& light = scene.lights[index];
        if (!light.rectangle) {
            continue;
        }
        const RectanglePlacement rectangle = PlaceRectangle(light);
        const Vector3 at = ToBlender(rectangle.position);
        const Quaternion q =
            RotationOfFrame(ToBlender(rectangle.x), ToBlender(rectangle.y), ToBlender(rectangle.z));
        const double power = 4.0 * rectangle.width * rectangle.height * rectangle.radiance;
        out += fmt::format(
            "    (\"light {}\", ({}, {}, {}), ({}, {}, {}, {}), ({}, {}, {}), {}, {}, {}),\n",
            index + 1, NumberText(at.x), NumberText(at.y), NumberText(at.z), NumberText(q.w),
            NumberText(q.x), NumberText(q.y), NumberText(q.z), NumberText(light.sphereColour[0]),
            NumberText(light.sphereColour[1]), NumberText(light.sphereColour[2]), NumberText(power),
            NumberText(rectangle.width), NumberText(rectangle.height));
    }
    out += "]\n";
    out += kScriptBody;
    return out;
}

}  // namespace zok::scene

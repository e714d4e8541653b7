# Lights of "sky \"dawn\".exr" by hdri-lights.
# Run: blender -b --factory-startup --python THIS_FILE (or in the text editor).
import os

import bpy
import mathutils

# The processed image, relative to this script.
IMAGE = "../images/sky processed.exr"
ENVIRONMENT_ROTATION = ((0, 1, 0), (-1, 0, 0), (0, 0, 1))
# name, rotation (w, x, y, z), colour, strength (W/m²), angle (radians)
SUNS = [
    ("light 1", (0.766044443118978, -0.5566703992264195, -0.3213938048432696, 0), (1, 0.75, 0.5), 12.500059495778588, 0.008726646259971648),
    ("light 2", (1, 0, 0, 0), (0.25, 0.5, 1), 0.7557406996841642, 0.3490658503988659),
]
# name, location (m), rotation (w, x, y, z), colour, power (W), width and height (m)
AREAS = [
    ("light 3", (330.36608954935207, -907.6733711903687, 258.81904510252076), (0.4550487816914455, 0.49866816905678146, -0.3491712110387924, 0.6498770105430653), (0.5, 0.7, 1), 15039219.78422981, 727.9404685324047, 281.08166940478293),
]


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

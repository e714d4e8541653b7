# Renders a white diffuse plane in Cycles and prints its mean pixel as "MEAN r g b".
#
#   blender -b --factory-startup --python blender_render.py -- OUT.exr NORMAL world IMAGE
#   blender -b --factory-startup --python blender_render.py -- OUT.exr NORMAL gltf FILE.gltf IMAGE
#   blender -b --factory-startup --python blender_render.py -- OUT.exr NORMAL script FILE.py
#
# world: the image alone as the world (Linear, strength 1); gltf: the image as the world and
# the glTF's lights imported with the "Unitless" lighting mode; script: whatever the exported
# script sets up. The plane faces NORMAL (Blender's frame), tilted off the vertical and off the
# light, so that a mirrored or turned mapping of the lights changes what it receives. NORMAL
# is x,y,z.
import os
import runpy
import sys

import bpy
import mathutils

SAMPLES = 512
ARGUMENTS = sys.argv[sys.argv.index("--") + 1:]
NORMAL = mathutils.Vector([float(v) for v in ARGUMENTS[1].split(",")]).normalized()


def set_world(image_path):
    world = bpy.data.worlds.new("World")
    bpy.context.scene.world = world
    world.use_nodes = True
    nodes = world.node_tree.nodes
    nodes.clear()
    texture = nodes.new("ShaderNodeTexEnvironment")
    texture.image = bpy.data.images.load(os.path.abspath(image_path))
    texture.image.colorspace_settings.name = "Linear"
    background = nodes.new("ShaderNodeBackground")
    background.inputs["Strength"].default_value = 1.0
    output = nodes.new("ShaderNodeOutputWorld")
    world.node_tree.links.new(texture.outputs["Color"], background.inputs["Color"])
    world.node_tree.links.new(background.outputs["Background"], output.inputs["Surface"])


def add_plane_and_camera():
    bpy.ops.mesh.primitive_plane_add(size=1.0)
    plane = bpy.context.active_object
    plane.rotation_mode = "QUATERNION"
    plane.rotation_quaternion = mathutils.Vector((0, 0, 1)).rotation_difference(NORMAL)
    material = bpy.data.materials.new("White")
    material.use_nodes = True
    nodes = material.node_tree.nodes
    nodes.clear()
    diffuse = nodes.new("ShaderNodeBsdfDiffuse")
    diffuse.inputs["Color"].default_value = (1, 1, 1, 1)
    output = nodes.new("ShaderNodeOutputMaterial")
    material.node_tree.links.new(diffuse.outputs["BSDF"], output.inputs["Surface"])
    plane.data.materials.append(material)

    camera_data = bpy.data.cameras.new("Camera")
    camera_data.type = "ORTHO"
    camera_data.ortho_scale = 0.5  # inside the plane: every pixel sees it
    camera = bpy.data.objects.new("Camera", camera_data)
    bpy.context.scene.collection.objects.link(camera)
    camera.location = NORMAL * 0.01
    camera.rotation_mode = "QUATERNION"
    camera.rotation_quaternion = mathutils.Vector((0, 0, -1)).rotation_difference(-NORMAL)
    camera_data.clip_start = 0.001
    bpy.context.scene.camera = camera


def render(out_path):
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = SAMPLES
    scene.cycles.use_denoising = False
    scene.cycles.use_adaptive_sampling = False
    scene.cycles.seed = 15
    scene.render.resolution_x = 4
    scene.render.resolution_y = 4
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = False
    scene.view_settings.view_transform = "Standard"
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.render.filepath = os.path.abspath(out_path)
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(os.path.abspath(out_path))
    pixels = list(image.pixels)
    count = len(pixels) // 4
    mean = [sum(pixels[c::4]) / count for c in range(3)]
    print("MEAN %.9g %.9g %.9g" % tuple(mean))


def main():
    out_path, mode, arguments = ARGUMENTS[0], ARGUMENTS[2], ARGUMENTS[3:]
    for thing in list(bpy.data.objects):
        bpy.data.objects.remove(thing)
    if mode == "world":
        set_world(arguments[0])
    elif mode == "gltf":
        bpy.ops.import_scene.gltf(filepath=os.path.abspath(arguments[0]),
                                  convert_lighting_mode="COMPAT")
        set_world(arguments[1])
    elif mode == "script":
        runpy.run_path(os.path.abspath(arguments[0]), run_name="__main__")
    else:
        raise SystemExit("unknown mode " + mode)
    add_plane_and_camera()
    render(out_path)


main()

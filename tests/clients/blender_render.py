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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cycles_scene  # noqa: E402

SAMPLES = 512
ARGUMENTS = sys.argv[sys.argv.index("--") + 1:]
NORMAL = mathutils.Vector([float(v) for v in ARGUMENTS[1].split(",")]).normalized()


def add_plane_and_camera():
    bpy.ops.mesh.primitive_plane_add(size=1.0)
    plane = bpy.context.active_object
    plane.rotation_mode = "QUATERNION"
    plane.rotation_quaternion = mathutils.Vector((0, 0, 1)).rotation_difference(NORMAL)
    plane.data.materials.append(cycles_scene.white_material())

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
    pixels = cycles_scene.render(out_path, 4, 4, SAMPLES, 15)
    mean = [pixels[:, :, c].mean() for c in range(3)]
    print("MEAN %.9g %.9g %.9g" % tuple(mean))


def main():
    out_path, mode, arguments = ARGUMENTS[0], ARGUMENTS[2], ARGUMENTS[3:]
    cycles_scene.clear_scene()
    if mode == "world":
        cycles_scene.set_world(arguments[0])
    elif mode == "gltf":
        bpy.ops.import_scene.gltf(filepath=os.path.abspath(arguments[0]),
                                  convert_lighting_mode="COMPAT")
        cycles_scene.set_world(arguments[1])
    elif mode == "script":
        runpy.run_path(os.path.abspath(arguments[0]), run_name="__main__")
    else:
        raise SystemExit("unknown mode " + mode)
    add_plane_and_camera()
    render(out_path)


main()

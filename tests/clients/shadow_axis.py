# Renders, in Cycles, the shadow that a small ball casts on a white ground under an image as the
# world, or under the lights an exported Blender script sets up (its world turned off, so that
# only its lights shine), and prints the long axis of the shadow on the ground, in Blender's
# frame, as
#
#   AXIS X Y
#
# The shadow is 1 - (with the ball) / (without it), seen from straight above (the ball itself
# hidden from the camera), smoothed and cut where it is faint; its axis is the principal axis of
# its second moments.
#
#   blender -b --factory-startup --python shadow_axis.py -- OUT_FOLDER world IMAGE
#   blender -b --factory-startup --python shadow_axis.py -- OUT_FOLDER script SCRIPT.py
import math
import os
import runpy
import sys

import bpy
import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cycles_scene  # noqa: E402

SIZE = 160
SPAN = 4.0  # metres of ground the camera sees across
ARGUMENTS = sys.argv[sys.argv.index("--") + 1:]


def scene_with(ball):
    cycles_scene.clear_scene()
    if ARGUMENTS[1] == "world":
        cycles_scene.set_world(ARGUMENTS[2])
    else:
        runpy.run_path(os.path.abspath(ARGUMENTS[2]), run_name="__main__")
        world = bpy.context.scene.world
        world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.0
    bpy.ops.mesh.primitive_plane_add(size=100.0)
    if ball:
        bpy.ops.mesh.primitive_uv_sphere_add(radius=0.12, location=(0, 0, 0.6))
        bpy.context.active_object.visible_camera = False  # the camera sees the ground below
    for thing in bpy.context.scene.objects:
        if thing.type == "MESH":
            thing.data.materials.append(cycles_scene.white_material())
    camera_data = bpy.data.cameras.new("Camera")
    camera_data.type = "ORTHO"
    camera_data.ortho_scale = SPAN
    camera = bpy.data.objects.new("Camera", camera_data)
    bpy.context.scene.collection.objects.link(camera)
    camera.location = (0, 0, 10)  # looking down -Z, image x along +X, image y along +Y
    bpy.context.scene.camera = camera


def main():
    folder = ARGUMENTS[0]
    scene_with(False)
    lit = cycles_scene.render(os.path.join(folder, "ground.exr"), SIZE, SIZE, 128, 1)
    scene_with(True)
    shaded = cycles_scene.render(os.path.join(folder, "shadow.exr"), SIZE, SIZE, 256, 1)
    shadow = 1.0 - shaded.mean(axis=2) / lit.mean(axis=2)
    # The render's noise would weigh the whole ground in: only the shadow itself counts, where
    # its 5 x 5 mean passes a third of the deepest.
    padded = numpy.pad(shadow, 2)
    smooth = sum(padded[dy:dy + SIZE, dx:dx + SIZE] for dy in range(5) for dx in range(5)) / 25
    shadow = numpy.where(smooth > smooth.max() / 3.0, smooth, 0.0)
    # Pixel centres in metres, x to the right (+X) and y up the image (+Y; row 0 is the bottom).
    coordinates = (numpy.arange(SIZE) + 0.5) / SIZE * SPAN - 0.5 * SPAN
    x, y = numpy.meshgrid(coordinates, coordinates)
    total = shadow.sum()
    mx, my = (shadow * x).sum() / total, (shadow * y).sum() / total
    xx = (shadow * (x - mx) ** 2).sum() / total
    yy = (shadow * (y - my) ** 2).sum() / total
    xy = (shadow * (x - mx) * (y - my)).sum() / total
    angle = 0.5 * math.atan2(2.0 * xy, xx - yy)
    print("AXIS %.6f %.6f" % (math.cos(angle), math.sin(angle)), flush=True)


main()

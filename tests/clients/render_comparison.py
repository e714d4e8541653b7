# Renders, in Cycles on the CPU, a white diffuse ground, sphere, cube and cylinder lit by an
# HDRI alone (twice, with two seeds, for the render's own noise; any negative pixel set to 0,
# as the extraction's --repair-negative does) and by what an exported Blender script sets up
# (the processed image and the lights), and prints for each case
#
#   FIGURES NAME MEAN_RATIO ERROR LIMIT
#
# MEAN_RATIO is the split's mean pixel over the source's; ERROR the mean absolute difference of
# the two after a 5 x 5 box blur, over the source's mean; LIMIT twice the same difference
# between the two seeds, over the mean, plus 0.005.
#
#   blender -b --factory-startup -t THREADS --python render_comparison.py -- \
#       OUT_FOLDER SAMPLES NAME=SOURCE.exr=SCRIPT.py ...
import os
import runpy
import sys

import bpy
import mathutils
import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cycles_scene  # noqa: E402

WIDTH = 200
HEIGHT = 130
ARGUMENTS = sys.argv[sys.argv.index("--") + 1:]


def add_objects_and_camera():
    # The ground reaches past the top of the frame, so that no pixel sees the world itself.
    bpy.ops.mesh.primitive_plane_add(size=60.0, location=(0, 0, 0))
    bpy.ops.mesh.primitive_uv_sphere_add(radius=0.5, location=(-0.9, 0.2, 0.5), segments=48,
                                         ring_count=24)
    bpy.ops.object.shade_smooth()
    bpy.ops.mesh.primitive_cube_add(size=0.8, location=(0.8, 0.4, 0.4),
                                    rotation=(0, 0, 0.5))
    bpy.ops.mesh.primitive_cylinder_add(radius=0.3, depth=1.2, location=(0.1, -0.8, 0.6),
                                        vertices=48)
    for thing in bpy.context.scene.objects:
        if thing.type == "MESH":
            thing.data.materials.append(cycles_scene.white_material())

    camera_data = bpy.data.cameras.new("Camera")
    camera_data.lens = 35
    camera = bpy.data.objects.new("Camera", camera_data)
    bpy.context.scene.collection.objects.link(camera)
    camera.location = (0.0, -5.0, 3.4)
    look = mathutils.Vector((0.0, 0.0, 0.3)) - camera.location
    camera.rotation_mode = "QUATERNION"
    camera.rotation_quaternion = look.to_track_quat("-Z", "Y")
    bpy.context.scene.camera = camera


def render(path, samples, seed):
    # Four bounces are plenty for white objects on a ground, and keep the test quick.
    bpy.context.scene.cycles.max_bounces = 4
    bpy.context.scene.cycles.diffuse_bounces = 4
    return cycles_scene.render(path, WIDTH, HEIGHT, samples, seed)


def box_blur(pixels, size=5):
    """The mean of each size x size block, over the pixels inside the image."""
    pad = size // 2
    padded = numpy.pad(pixels, ((pad, pad), (pad, pad), (0, 0)))
    ones = numpy.pad(numpy.ones(pixels.shape[:2]), pad)
    total = numpy.zeros_like(pixels)
    count = numpy.zeros(pixels.shape[:2])
    for dy in range(size):
        for dx in range(size):
            total += padded[dy:dy + pixels.shape[0], dx:dx + pixels.shape[1]]
            count += ones[dy:dy + pixels.shape[0], dx:dx + pixels.shape[1]]
    return total / count[:, :, None]


def without_negatives(source, folder, name):
    """`source`, or a copy in `folder` with its negative values set to 0 when it has any."""
    image = bpy.data.images.load(os.path.abspath(source))
    pixels = numpy.array(image.pixels[:], dtype=numpy.float32)
    if not (pixels < 0).any():
        bpy.data.images.remove(image)
        return source
    image.pixels[:] = numpy.maximum(pixels, 0.0)
    path = os.path.join(folder, name + ".repaired.exr")
    image.filepath_raw = path
    image.file_format = "OPEN_EXR"
    image.use_half_precision = False
    image.save()
    bpy.data.images.remove(image)
    return path


def render_case(folder, samples, name, source, script):
    cycles_scene.clear_scene()
    cycles_scene.set_world(without_negatives(source, folder, name))
    add_objects_and_camera()
    first = render(os.path.join(folder, name + ".source.exr"), samples, 1)
    second = render(os.path.join(folder, name + ".source-seed2.exr"), samples, 2)
    cycles_scene.clear_scene()
    runpy.run_path(os.path.abspath(script), run_name="__main__")
    add_objects_and_camera()
    split = render(os.path.join(folder, name + ".split.exr"), samples, 3)

    mean = first.mean()
    blurred = box_blur(first)
    noise = numpy.abs(box_blur(second) - blurred).mean()
    error = numpy.abs(box_blur(split) - blurred).mean()
    print("FIGURES %s %.6f %.6f %.6f" % (name, split.mean() / mean, error / mean,
                                         2.0 * noise / mean + 0.005), flush=True)


def main():
    folder, samples, cases = ARGUMENTS[0], int(ARGUMENTS[1]), ARGUMENTS[2:]
    for case in cases:
        name, source, script = case.split("=")
        render_case(folder, samples, name, source, script)


main()

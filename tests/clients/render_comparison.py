# Renders, in Cycles on the CPU, a white diffuse ground, sphere, cube and cylinder lit by an
# HDRI alone (twice, with two seeds, for the render's own noise) and by what an exported
# Blender script sets up (the processed image and the lights), and prints for each case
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

WIDTH = 200
HEIGHT = 130
ARGUMENTS = sys.argv[sys.argv.index("--") + 1:]


def clear_scene():
    for thing in list(bpy.data.objects):
        bpy.data.objects.remove(thing)
    for light in list(bpy.data.lights):
        bpy.data.lights.remove(light)


def set_world(image_path):
    world = bpy.data.worlds.new("World")
    bpy.context.scene.world = world
    world.use_nodes = True
    nodes = world.node_tree.nodes
    nodes.clear()
    texture = nodes.new("ShaderNodeTexEnvironment")
    texture.image = bpy.data.images.load(os.path.abspath(image_path), check_existing=True)
    texture.image.colorspace_settings.name = "Linear"
    background = nodes.new("ShaderNodeBackground")
    output = nodes.new("ShaderNodeOutputWorld")
    world.node_tree.links.new(texture.outputs["Color"], background.inputs["Color"])
    world.node_tree.links.new(background.outputs["Background"], output.inputs["Surface"])


def white_material():
    material = bpy.data.materials.get("White")
    if material is None:
        material = bpy.data.materials.new("White")
        material.use_nodes = True
        nodes = material.node_tree.nodes
        nodes.clear()
        diffuse = nodes.new("ShaderNodeBsdfDiffuse")
        diffuse.inputs["Color"].default_value = (0.8, 0.8, 0.8, 1)
        output = nodes.new("ShaderNodeOutputMaterial")
        material.node_tree.links.new(diffuse.outputs["BSDF"], output.inputs["Surface"])
    return material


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
            thing.data.materials.append(white_material())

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
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = samples
    scene.cycles.use_denoising = False
    scene.cycles.use_adaptive_sampling = False
    # No clamping: it would cut a bright sky's indirect light and not a light's.
    scene.cycles.sample_clamp_direct = 0.0
    scene.cycles.sample_clamp_indirect = 0.0
    scene.cycles.max_bounces = 4
    scene.cycles.diffuse_bounces = 4
    scene.cycles.seed = seed
    scene.render.resolution_x = WIDTH
    scene.render.resolution_y = HEIGHT
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = False
    scene.view_settings.view_transform = "Standard"
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.render.filepath = os.path.abspath(path)
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(os.path.abspath(path))
    pixels = numpy.array(image.pixels[:], dtype=numpy.float64).reshape(HEIGHT, WIDTH, 4)
    bpy.data.images.remove(image)
    return pixels[:, :, :3]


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


def render_case(folder, samples, name, source, script):
    clear_scene()
    set_world(source)
    add_objects_and_camera()
    first = render(os.path.join(folder, name + ".source.exr"), samples, 1)
    second = render(os.path.join(folder, name + ".source-seed2.exr"), samples, 2)
    clear_scene()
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

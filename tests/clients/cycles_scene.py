# What the Cycles render scripts share: the image as the world, a white diffuse material, the
# render settings and reading a render back.
import os

import bpy
import numpy


def set_world(image_path):
    """The image, read as linear, as the world at strength 1."""
    world = bpy.data.worlds.new("World")
    bpy.context.scene.world = world
    world.use_nodes = True
    nodes = world.node_tree.nodes
    nodes.clear()
    texture = nodes.new("ShaderNodeTexEnvironment")
    texture.image = bpy.data.images.load(os.path.abspath(image_path), check_existing=True)
    texture.image.colorspace_settings.name = "Linear"
    background = nodes.new("ShaderNodeBackground")
    background.inputs["Strength"].default_value = 1.0
    output = nodes.new("ShaderNodeOutputWorld")
    world.node_tree.links.new(texture.outputs["Color"], background.inputs["Color"])
    world.node_tree.links.new(background.outputs["Background"], output.inputs["Surface"])


def white_material(albedo=1.0):
    name = "White %g" % albedo
    material = bpy.data.materials.get(name)
    if material is None:
        material = bpy.data.materials.new(name)
        material.use_nodes = True
        nodes = material.node_tree.nodes
        nodes.clear()
        diffuse = nodes.new("ShaderNodeBsdfDiffuse")
        diffuse.inputs["Color"].default_value = (albedo, albedo, albedo, 1)
        output = nodes.new("ShaderNodeOutputMaterial")
        material.node_tree.links.new(diffuse.outputs["BSDF"], output.inputs["Surface"])
    return material


def render(path, width, height, samples, seed):
    """Renders the scene's camera on the CPU, unclamped and not denoised, and returns the
    pixels as a (height, width, 3) array, row 0 at the bottom."""
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = samples
    scene.cycles.use_denoising = False
    scene.cycles.use_adaptive_sampling = False
    # No clamping: it would cut a bright sky's indirect light and not a light's.
    scene.cycles.sample_clamp_direct = 0.0
    scene.cycles.sample_clamp_indirect = 0.0
    scene.cycles.seed = seed
    scene.render.resolution_x = width
    scene.render.resolution_y = height
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = False
    scene.view_settings.view_transform = "Standard"
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.render.filepath = os.path.abspath(path)
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(os.path.abspath(path))
    pixels = numpy.array(image.pixels[:], dtype=numpy.float64).reshape(height, width, 4)
    bpy.data.images.remove(image)
    return pixels[:, :, :3]


def clear_scene():
    for thing in list(bpy.data.objects):
        bpy.data.objects.remove(thing)
    for light in list(bpy.data.lights):
        bpy.data.lights.remove(light)

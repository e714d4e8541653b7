"""What the README's Units section says holds across resolutions, on copies of bundled images
that keep the sphere's integral (box-reduced, or each pixel repeated): the default absolute
threshold keeps a sun's light, the relative threshold does not keep lights comparable."""

import math
import warnings

import numpy as np
import pytest

import hdri_lights
from conftest import HDRI_DIR

WIDTHS = [256, 1024, 4096]


def at_width(image, width):
    height, original, _ = image.shape
    if width < original:
        f = original // width
        return image.reshape(height // f, f, original // f, f, 3).mean(axis=(1, 3)).astype(np.float32)
    f = width // original
    return np.ascontiguousarray(np.repeat(np.repeat(image, f, axis=0), f, axis=1))


def strongest_at_each_width(name, **settings):
    source = hdri_lights.read(HDRI_DIR / f"{name}.exr")[:, :, :3].copy()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return [hdri_lights.extract(at_width(source, width), lights=1, min_share=0, **settings).lights[0]
                for width in WIDTHS]


def irradiance_spread(lights):
    values = [0.299 * l.irradiance[0] + 0.587 * l.irradiance[1] + 0.114 * l.irradiance[2] for l in lights]
    return (max(values) - min(values)) / values[1]


def largest_turn(lights):
    return max(math.degrees(math.acos(min(1.0, sum(a * b for a, b in zip(l.energy_direction, lights[1].energy_direction)))))
               for l in lights)


@pytest.mark.parametrize("name", ["city", "sunrise", "sunset"])
def test_the_default_threshold_keeps_a_suns_light_across_resolutions(name):
    lights = strongest_at_each_width(name)
    assert irradiance_spread(lights) <= 0.03
    assert largest_turn(lights) <= 2.0


def test_the_relative_threshold_does_not_keep_lights_comparable():
    assert irradiance_spread(strongest_at_each_width("sunset", threshold_relative=0.5)) > 1.0

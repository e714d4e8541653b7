"""Every bundled HDRI under the four reference settings, from an array and from a path: the
lights equal the reference results to the last bit, as Light fields and as the tool's JSON."""

import re

import numpy as np
import pytest

import hdri_lights
from conftest import HDRI_DIR, IMAGES, REFERENCE_DIR, SETTINGS, load_json


def f32(value):
    return np.float32(value)


def source_of(kind, path):
    if kind == "array":
        return hdri_lights.read(path)
    if kind == "str":
        return str(path)
    return path  # a pathlib.Path


@pytest.mark.parametrize("kind", ["array", "str", "pathlike"])
@pytest.mark.parametrize("setting", sorted(SETTINGS))
@pytest.mark.parametrize("image", IMAGES)
def test_reference_results(image, setting, kind):
    reference_text = (REFERENCE_DIR / f"{image}-{setting}.json").read_text()
    reference = load_json(reference_text)
    keywords, _ = SETTINGS[setting]

    result = hdri_lights.extract(source_of(kind, HDRI_DIR / f"{image}.exr"), **keywords)

    # The reference results hold the component's keys; the tool's JSON adds the scene
    # library's after them in each light, and the settings and run record after the lights.
    text = result.to_json(source=f"{image}.exr")
    text = re.sub(r', "irradiance": [^}]*', "", text)
    text = re.sub(r', "settings": .*\}\n$', "}\n", text)
    assert text == reference_text
    assert (result.width, result.height) == (reference["width"], reference["height"])
    assert f32(result.map_maximum).tobytes() == f32(reference["mapMaximum"]).tobytes()
    assert len(result.lights) == len(reference["lights"])
    for rank, (light, expected) in enumerate(zip(result.lights, reference["lights"]), 1):
        where = f"light {rank}"
        # Float fields parse as floats, double fields as doubles (the JSON is shortest round-trip).
        assert np.float32(light.component_direction).tobytes() == np.float32(expected["direction"]).tobytes(), where
        assert np.float32(light.colour).tobytes() == np.float32(expected["colour"]).tobytes(), where
        assert f32(light.intensity).tobytes() == f32(expected["intensity"]).tobytes(), where
        assert light.pixel_count == expected["pixelCount"], where
        assert np.float64(light.vertical_angle).tobytes() == np.float64(expected["verticalAngle"]).tobytes(), where
        assert np.float64(light.horizontal_angle).tobytes() == np.float64(expected["horizontalAngle"]).tobytes(), where

"""The module against the tool on the same files: the processed image equals the tool's
output and to_json() its JSON, byte for byte; write() writes what the tool writes (the same
pixels in an OpenEXR file, whose header the tool fills with more)."""

import subprocess

import numpy as np
import pytest

import hdri_lights
from conftest import HDRI_DIR, SETTINGS, assert_same_bits, load_json

IMAGES = ["sunset", "night", "studio"]
# Light attribute: the tool's JSON key, for the scene library's quantities.
QUANTITIES = {
    "irradiance": "irradiance",
    "normal_irradiance": "normalIrradiance",
    "solid_angle": "solidAngle",
    "cone_half_angle": "coneHalfAngle",
    "angular_diameter": "angularDiameter",
    "long_axis": "longAxis",
    "long_half_angle": "longHalfAngle",
    "short_half_angle": "shortHalfAngle",
    "direction": "energyDirection",
    "rank": "rank",
    "energy_direction": "energyDirection",
    "elevation": "elevation",
    "azimuth": "azimuth",
}


def run_tool(tool, *arguments):
    completed = subprocess.run([tool, "extract", *arguments], capture_output=True)
    assert completed.returncode == 0, completed.stderr.decode()
    return completed


@pytest.mark.parametrize("setting", sorted(SETTINGS))
@pytest.mark.parametrize("image", IMAGES)
def test_processed_and_json_equal_the_tools(tool, tmp_path, image, setting):
    keywords, options = SETTINGS[setting]
    source = str(HDRI_DIR / f"{image}.exr")
    json_path, output = tmp_path / "lights.json", tmp_path / "processed.pfm"
    run_tool(tool, source, "--json", str(json_path), "--output", str(output), *options)

    from_path = hdri_lights.extract(source, **keywords)
    from_array = hdri_lights.extract(hdri_lights.read(source), **keywords)
    tools_processed = hdri_lights.read(output)

    assert from_path.to_json() == json_path.read_text()
    tools_lights = load_json(json_path.read_text())["lights"]
    for light, expected in zip(from_path.lights, tools_lights, strict=True):
        for name, key in QUANTITIES.items():
            assert np.float64(getattr(light, name)).tobytes() == np.float64(expected[key]).tobytes(), key
    assert_same_bits(from_path.processed, tools_processed, "processed from the path")
    assert_same_bits(from_array.processed, tools_processed, "processed from the array")


@pytest.mark.parametrize("extension", [".hdr", ".exr", ".pfm"])
def test_written_files_equal_the_tools(tool, tmp_path, extension):
    source = str(HDRI_DIR / "sunset.exr")
    tools_file, ours = tmp_path / f"tool{extension}", tmp_path / f"module{extension}"
    run_tool(tool, source, "--output", str(tools_file))

    hdri_lights.write(ours, hdri_lights.extract(source).processed)

    if extension == ".exr":
        # The tool's OpenEXR header also records the input's attributes and the run
        assert_same_bits(hdri_lights.read(ours), hdri_lights.read(tools_file), "written EXR")
    else:
        assert ours.read_bytes() == tools_file.read_bytes()
    assert not [p.name for p in tmp_path.iterdir() if ".tmp" in p.name]


@pytest.mark.parametrize("extension", [".exr", ".pfm"])
@pytest.mark.parametrize("channels", [3, 4])
def test_write_then_read_gives_the_same_bits(tmp_path, extension, channels):
    random = np.random.default_rng(16)
    image = (random.standard_normal((7, 12, channels)) * 100).astype(np.float32)
    image[0, 0, 0], image[0, 1, 1] = -0.0, 3.0e-39  # signed zero, subnormal
    path = tmp_path / f"image{extension}"
    hdri_lights.write(path, image)
    back = hdri_lights.read(path)
    if extension == ".pfm" and channels == 4:
        image = image[..., :3]  # PFM holds RGB only
    assert_same_bits(back, np.ascontiguousarray(image), extension)

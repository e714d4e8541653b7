"""Shared fixtures: where the sample HDRIs, the reference results and the tool are, and the
four reference settings as keywords and as the tool's options."""

import json
import os
import pathlib

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZOK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
HDRI_DIR = SOURCE_DIR / "data" / "hdri"
REFERENCE_DIR = SOURCE_DIR / "tests" / "data" / "reference"
IMAGES = sorted(path.stem for path in HDRI_DIR.glob("*.exr"))

# name: (keywords for hdri_lights.extract, options for hdri-lights extract). The reference
# results are the component's own: no cut of weak lights.
SETTINGS = {
    "defaults": ({}, []),
    "blackout-all": ({"mode": "blackout", "lights": "all"}, ["--mode", "blackout", "--lights", "all"]),
    "factor1-2passes": ({"reduction": 1, "dilation_passes": 2}, ["--reduction", "1", "--dilation-passes", "2"]),
    "dome-rotated": (
        {
            "dome_height": 0.3,
            "dome_radius": 2,
            "orientation": [0.8660254037844387, -0.5, 0, 0, 0.5, 0.8660254037844387, 0, 0, 0, 0, 1, 0],
            "lights": 5,
            "threshold": 2,
        },
        [
            "--dome-height", "0.3", "--dome-radius", "2",
            "--orientation", "0.8660254037844387,-0.5,0,0,0.5,0.8660254037844387,0,0,0,0,1,0",
            "--lights", "5", "--threshold", "2",
        ],
    ),
}
for keywords, options in SETTINGS.values():
    keywords["min_share"] = 0
    options += ["--min-share", "0"]


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("HDRI_LIGHTS_TOOL")
    if not path or not os.path.exists(path):
        pytest.skip("HDRI_LIGHTS_TOOL does not name the hdri-lights tool")
    return path


def bits(array):
    """The raw bits of a float32 array, so that comparisons see signed zeros and NaN payloads."""
    array = np.asarray(array)
    assert array.dtype == np.float32
    return array.view(np.uint32)


def assert_same_bits(actual, expected, what=""):
    actual_bits, expected_bits = bits(actual), bits(expected)
    assert actual.shape == expected.shape, what
    differ = np.argwhere(actual_bits != expected_bits)
    assert differ.size == 0, f"{what}: {len(differ)} floats differ, first at {tuple(differ[0])}"


def load_json(text):
    """The tool's JSON, with "-0" read as the float's negative zero (json reads it as int 0)."""
    return json.loads(text, parse_int=lambda digits: -0.0 if digits == "-0" else int(digits))

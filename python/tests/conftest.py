"""Shared fixtures: where the sample HDRIs, the reference results and the tool are, and the
reference settings (tests/data/reference/settings.txt) as keywords and as the tool's options."""

import json
import os
import pathlib
import re
import sys

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZOK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
sys.path.insert(0, str(SOURCE_DIR / "tests"))
import shared_tables  # noqa: E402  (found through the path just set)

HDRI_DIR = SOURCE_DIR / "data" / "hdri"
REFERENCE_DIR = SOURCE_DIR / "tests" / "data" / "reference"
IMAGES = sorted(path.stem for path in HDRI_DIR.glob("*.exr"))


def keyword_value(text):
    """A value as a Python caller writes it: a number, a list of numbers, or text."""
    for kind in (int, float):
        try:
            return kind(text)
        except ValueError:
            pass
    if "," in text:
        return [float(entry) for entry in text.split(",")]
    return text


def read_reference_settings():
    """name: (keywords for hdri_lights.extract, options for hdri-lights extract)."""
    settings = {}
    for name, options in shared_tables.reference_settings().items():
        keywords = {key.replace("-", "_"): True if value == "" else keyword_value(value)
                    for key, value in shared_tables.named_values(options)}
        settings[name] = (keywords, options)
    return settings


def python_words(message):
    """A message of the tool's in Python's words: its options named as keywords."""
    return re.sub(r"--([a-z][a-z-]*)", lambda match: match.group(1).replace("-", "_"), message)


def typed_value(text):
    """The number a Python caller would pass for `text`, when it prints back as `text`."""
    for kind in (int, float):
        try:
            value = kind(text)
        except ValueError:
            continue
        if str(value) == text:
            return value
    return None


def read_setting_errors():
    """(keywords, message in Python's words) for each setting error every front refuses that
    keywords can express (no name twice), with its values as text and, where each is a
    number that prints back the same, as numbers too."""
    cases = []
    for values, message in shared_tables.setting_errors():
        names = [name for name, _ in values]
        if len(set(names)) < len(names):
            continue
        keywords = {name.replace("-", "_"): value for name, value in values}
        cases.append((keywords, python_words(message)))
        typed = {key: typed_value(value) for key, value in keywords.items()}
        if None not in typed.values():
            cases.append((typed, python_words(message)))
    return cases


SETTING_ERRORS = read_setting_errors()

# The reference results are the component's own: no cut of weak lights.
SETTINGS = read_reference_settings()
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

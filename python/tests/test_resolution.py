"""What the README's Units section says holds across resolutions, on copies of bundled images
that keep the sphere's integral (bench/resolution_spread.py's: box-reduced, or each pixel
repeated): the default absolute threshold keeps a sun's light, the relative threshold does not
keep lights comparable."""

import sys
import warnings

import pytest

import hdri_lights
from conftest import HDRI_DIR, SOURCE_DIR

sys.path.insert(0, str(SOURCE_DIR / "bench"))
from resolution_spread import spread_and_turn, strongest_at_widths  # noqa: E402

WIDTHS = [256, 1024, 4096]


def measured(name, **settings):
    source = hdri_lights.read(HDRI_DIR / f"{name}.exr")[:, :, :3].copy()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return spread_and_turn(strongest_at_widths(source, WIDTHS, **settings))


@pytest.mark.parametrize("name", ["city", "sunrise", "sunset"])
def test_the_default_threshold_keeps_a_suns_light_across_resolutions(name):
    spread, turn = measured(name)
    assert spread <= 0.03 and turn <= 2.0


def test_the_relative_threshold_does_not_keep_lights_comparable():
    spread, _ = measured("sunset", threshold_relative=0.5)
    assert spread > 1.0


# A detection map of one width at every resolution keeps the strongest light, whichever rule
# sets the threshold, where without it the lights split or merge differently (interior, night).
@pytest.mark.parametrize("name, settings", [
    ("interior", {}), ("night", {}), ("sunset", {"threshold_relative": 0.5}),
    ("courtyard", {"threshold_relative": 0.1}),
])
def test_a_map_width_keeps_the_strongest_light_across_resolutions(name, settings):
    spread, turn = measured(name, map_width=256, **settings)
    assert spread <= 0.1 and turn <= 1.0

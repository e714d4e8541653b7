"""How far the strongest light of each bundled HDRI moves across resolutions, per threshold rule.

    /usr/bin/python3 bench/resolution_spread.py [BUILD_DIR]   (default build/release)

Each bundled 1024 x 512 image is box-reduced to 256 and 512 wide and each pixel repeated to
2048, 4096 and 8192 wide: copies with the same sphere integral, so a light's irradiance would
be the same at every width if the extraction took the same part of the sphere. For the default
absolute threshold and for --threshold-relative 0.5 and 0.1, each with the default reduction and
with --map-width 256 (one light kept, no cut), it prints
one Markdown row per image: the spread of the strongest light's irradiance (luminance of E,
(largest - smallest) / the 1024-wide value) and the largest angle between its energy direction
and the 1024-wide one. The figures are exact (no timing): any machine prints the same.
"""

import math
import pathlib
import sys
import warnings

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
if __name__ == "__main__":  # imported, by python/tests/test_resolution.py, it finds the module itself
    BUILD = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "release"
    sys.path.insert(0, str(BUILD / "python"))
import hdri_lights  # noqa: E402

WIDTHS = [256, 512, 1024, 2048, 4096, 8192]
RULES = [("--threshold 1.4 (default)", {}), ("--threshold-relative 0.5", {"threshold_relative": 0.5}),
         ("--threshold-relative 0.1", {"threshold_relative": 0.1}),
         ("--map-width 256", {"map_width": 256}),
         ("--map-width 256 --threshold-relative 0.5", {"map_width": 256, "threshold_relative": 0.5}),
         ("--map-width 256 --threshold-relative 0.1", {"map_width": 256, "threshold_relative": 0.1})]
IMAGES = ["city", "courtyard", "forest", "interior", "night", "studio", "sunrise", "sunset"]


def at_width(image, width):
    """`image` (1024 wide) box-reduced or with its pixels repeated to `width`."""
    height, original, _ = image.shape
    if width < original:
        f = original // width
        return image.reshape(height // f, f, original // f, f, 3).mean(axis=(1, 3)).astype(np.float32)
    f = width // original
    return np.ascontiguousarray(np.repeat(np.repeat(image, f, axis=0), f, axis=1))


def luminance(rgb):
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]


def degrees_between(a, b):
    return math.degrees(math.acos(max(-1.0, min(1.0, sum(x * y for x, y in zip(a, b))))))


def strongest_at_widths(source, widths, **settings):
    """{width: the strongest light of `source` at that width}, for the widths that have one."""
    strongest = {}
    for width in widths:
        lights = hdri_lights.extract(at_width(source, width), lights=1, min_share=0, **settings).lights
        if lights:
            strongest[width] = lights[0]
    return strongest


def spread_and_turn(strongest):
    """The spread of the irradiance against the 1024-wide light's, and the largest turn (°)."""
    reference = strongest[1024]
    values = [luminance(light.irradiance) for light in strongest.values()]
    spread = (max(values) - min(values)) / luminance(reference.irradiance)
    turn = max(degrees_between(light.energy_direction, reference.energy_direction)
               for light in strongest.values())
    return spread, turn


def main():
    warnings.simplefilter("ignore")  # the doubtful results are the point here
    print("| image | " + " | ".join(label for label, _ in RULES) + " |")
    print("|---|" + "---|" * len(RULES))
    for name in IMAGES:
        source = hdri_lights.read(ROOT / "data" / "hdri" / f"{name}.exr")[:, :, :3].copy()
        cells = []
        for _, settings in RULES:
            spread, turn = spread_and_turn(strongest_at_widths(source, WIDTHS, **settings))
            cells.append(f"{100 * spread:.0f} %, {turn:.1f}°")
        print(f"| {name} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()

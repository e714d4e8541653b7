"""The C API from Python's ctypes, as a Python host without a compiled module uses it: the
bundled HDRIs against the reference results to the bit, the caller's buffer, and the errors.

    /usr/bin/python3 capi_ctypes_test.py LIBRARY HDRI_DIR REFERENCE_DIR [TOOL]

With TOOL (the hdri-lights of the same build), the lights' physical quantities are held to the
ones the tool writes in its JSON.
"""
import ctypes
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import shared_tables  # noqa: E402  (found through the path just set)
from half_exr import write_half_exr  # noqa: E402

LIBRARY, HDRI_DIR, REFERENCE_DIR = sys.argv[1:4]
TOOL = sys.argv[4] if len(sys.argv) > 4 else None
OK, ERROR_ARGUMENT, ERROR_NO_RESULT, ERROR_READ = 0, -1, -2, -6


class Light(ctypes.Structure):
    _fields_ = [
        ("direction", ctypes.c_float * 3),
        ("colour", ctypes.c_float * 4),
        ("intensity", ctypes.c_float),
        ("pixel_count", ctypes.c_int32),
    ]


class Quantities(ctypes.Structure):
    _fields_ = [
        ("irradiance", ctypes.c_double * 3),
        ("solid_angle", ctypes.c_double),
        ("cone_half_angle", ctypes.c_double),
        ("energy_direction", ctypes.c_double * 3),
    ]


def load(path):
    lib = ctypes.CDLL(path)
    handle = ctypes.c_void_p
    c_int, c_float, c_double = ctypes.c_int, ctypes.c_float, ctypes.c_double
    signatures = {
        "version": (ctypes.c_char_p, []),
        "create": (handle, []),
        "destroy": (None, [handle]),
        "last_error": (ctypes.c_char_p, [handle]),
        "set": (c_int, [handle, ctypes.c_char_p, ctypes.c_char_p]),
        "set_threshold": (c_int, [handle, c_float]),
        "set_lights_to_keep": (c_int, [handle, ctypes.c_int32]),
        "set_mode": (c_int, [handle, ctypes.c_int32]),
        "set_dome": (c_int, [handle, c_float, c_float]),
        "set_reduction": (c_int, [handle, ctypes.c_int32]),
        "set_dilation_passes": (c_int, [handle, ctypes.c_int32]),
        "set_blur": (c_int, [handle, c_int]),
        "set_dilate": (c_int, [handle, c_int]),
        "set_solid_angle": (c_int, [handle, c_int]),
        "set_orientation": (c_int, [handle, ctypes.POINTER(c_double)]),
        "extract_file": (c_int, [handle, ctypes.c_char_p]),
        "extract_pixels": (
            c_int,
            [handle, ctypes.POINTER(c_float), ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
             ctypes.c_size_t],
        ),
        "count": (c_int, [handle]),
        "get": (c_int, [handle, c_int, ctypes.POINTER(Light)]),
        "get_angles": (c_int, [handle, c_int, ctypes.POINTER(c_double), ctypes.POINTER(c_double)]),
        "map_maximum": (c_int, [handle, ctypes.POINTER(c_float)]),
        "get_quantities": (c_int, [handle, c_int, ctypes.POINTER(Quantities)]),
        "image_size": (c_int, [handle] + [ctypes.POINTER(ctypes.c_int32)] * 3),
        "copy_processed": (
            c_int, [handle, ctypes.POINTER(c_float), ctypes.c_size_t, ctypes.c_size_t]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, "zok_hdri_lights_" + name)
        function.restype = result
        function.argtypes = arguments
    return lib


capi = load(LIBRARY)


def float_bits(value):
    """The bits of a value rounded to float, as the library holds it."""
    return struct.unpack("<I", struct.pack("<f", value))[0]


def double_bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


class Handle:
    def __init__(self):
        self.pointer = capi.zok_hdri_lights_create()
        assert self.pointer

    def __enter__(self):
        return self.pointer

    def __exit__(self, *exception):
        capi.zok_hdri_lights_destroy(self.pointer)


def set_by_name(h, options):
    """The tool's options, as the reference settings write them, through zok_hdri_lights_set."""
    for name, value in options:
        assert capi.zok_hdri_lights_set(h, name.encode(), value.encode()) == OK, \
            capi.zok_hdri_lights_last_error(h)


def set_typed(h, options):
    """The same options through the typed setters, as a C host that knows them calls them."""
    values = dict(options)
    codes = []
    if "dome-height" in values or "dome-radius" in values:
        codes.append(capi.zok_hdri_lights_set_dome(
            h, float(values.pop("dome-height", "0")), float(values.pop("dome-radius", "0"))))
    modes = {"clamp": 0, "blackout": 1, "none": 2}
    typed = {
        "threshold": lambda v: capi.zok_hdri_lights_set_threshold(h, float(v)),
        "lights": lambda v: capi.zok_hdri_lights_set_lights_to_keep(h, -1 if v == "all" else int(v)),
        "mode": lambda v: capi.zok_hdri_lights_set_mode(h, modes[v] if v in modes else int(v)),
        "reduction": lambda v: capi.zok_hdri_lights_set_reduction(h, int(v)),
        "dilation-passes": lambda v: capi.zok_hdri_lights_set_dilation_passes(h, int(v)),
        "no-blur": lambda v: capi.zok_hdri_lights_set_blur(h, 0),
        "no-dilate": lambda v: capi.zok_hdri_lights_set_dilate(h, 0),
        "no-solid-angle": lambda v: capi.zok_hdri_lights_set_solid_angle(h, 0),
        "orientation": lambda v: capi.zok_hdri_lights_set_orientation(
            h, (ctypes.c_double * 12)(*[float(entry) for entry in v.split(",")])),
    }
    for name, value in values.items():
        codes.append(typed[name](value))
    assert codes == [OK] * len(codes), capi.zok_hdri_lights_last_error(h)


REFERENCE_SETTINGS = {name: shared_tables.named_values(options)
                      for name, options in shared_tables.reference_settings().items()}
# Each reference setting by name and by the typed setters.
SETTINGS = {}
for setting, options in REFERENCE_SETTINGS.items():
    SETTINGS[setting] = lambda h, options=options: set_by_name(h, options)
    SETTINGS[setting + "-typed"] = lambda h, options=options: set_typed(h, options)
IMAGES = ["city", "courtyard", "forest", "interior", "night", "studio", "sunrise", "sunset"]


class BundledHdris(unittest.TestCase):
    def test_lights_match_the_reference_results_to_the_bit(self):
        for image in IMAGES:
            for setting, apply in SETTINGS.items():
                case = f"{image}-{setting.removesuffix('-typed')}"
                with self.subTest(case=case), Handle() as h:
                    with open(os.path.join(REFERENCE_DIR, case + ".json")) as file:
                        # "-0" is a float's sign, not an integer
                        reference = json.load(file, parse_int=float)
                    apply(h)
                    path = os.path.join(HDRI_DIR, image + ".exr").encode()
                    self.assertEqual(capi.zok_hdri_lights_extract_file(h, path), OK,
                                     capi.zok_hdri_lights_last_error(h))
                    maximum = ctypes.c_float()
                    self.assertEqual(capi.zok_hdri_lights_map_maximum(h, ctypes.byref(maximum)), OK)
                    self.assertEqual(float_bits(maximum.value), float_bits(reference["mapMaximum"]))
                    self.assertEqual(capi.zok_hdri_lights_count(h), len(reference["lights"]))
                    for index, expected in enumerate(reference["lights"]):
                        light = Light()
                        vertical, horizontal = ctypes.c_double(), ctypes.c_double()
                        self.assertEqual(capi.zok_hdri_lights_get(h, index, ctypes.byref(light)), OK)
                        self.assertEqual(capi.zok_hdri_lights_get_angles(
                            h, index, ctypes.byref(vertical), ctypes.byref(horizontal)), OK)
                        where = f"{case}, light {index}"
                        self.assertEqual(light.pixel_count, expected["pixelCount"], where)
                        actual_floats = list(light.direction) + list(light.colour) + [light.intensity]
                        expected_floats = expected["direction"] + expected["colour"] + [expected["intensity"]]
                        self.assertEqual([float_bits(v) for v in actual_floats],
                                         [float_bits(v) for v in expected_floats], where)
                        self.assertEqual(double_bits(vertical.value), double_bits(expected["verticalAngle"]), where)
                        self.assertEqual(double_bits(horizontal.value), double_bits(expected["horizontalAngle"]), where)


@unittest.skipIf(TOOL is None, "no hdri-lights given to compare with")
class QuantitiesAsTheToolWritesThem(unittest.TestCase):
    def test_irradiance_solid_angle_cone_and_energy_direction_to_the_bit(self):
        for image in IMAGES:
            for setting, options in REFERENCE_SETTINGS.items():
                with self.subTest(case=f"{image}-{setting}"), Handle() as h:
                    path = os.path.join(HDRI_DIR, image + ".exr")
                    # The C API gives the component's lights, as the tool does with --min-share 0
                    command = [TOOL, "extract", path, "--json", "-", "--min-share", "0"]
                    for name, value in options:
                        command += ["--" + name, value]
                    lights = json.loads(subprocess.run(command, check=True, capture_output=True,
                                                       text=True).stdout)["lights"]
                    set_by_name(h, options)
                    self.assertEqual(capi.zok_hdri_lights_extract_file(h, path.encode()), OK)
                    self.assertEqual(capi.zok_hdri_lights_count(h), len(lights))
                    for index, expected in enumerate(lights):
                        q = Quantities()
                        self.assertEqual(
                            capi.zok_hdri_lights_get_quantities(h, index, ctypes.byref(q)), OK)
                        actual = (list(q.irradiance) + [q.solid_angle, q.cone_half_angle]
                                  + list(q.energy_direction))
                        wanted = (expected["irradiance"]
                                  + [expected["solidAngle"], expected["coneHalfAngle"]]
                                  + expected["energyDirection"])
                        self.assertEqual([double_bits(v) for v in actual],
                                         [double_bits(float(v)) for v in wanted],
                                         f"{image}-{setting} light {index}: {actual} != {wanted}")


@unittest.skipIf(TOOL is None, "no hdri-lights given to compare with")
class RepairAsTheToolRepairs(unittest.TestCase):
    def test_a_half_float_files_infinity_becomes_65504_as_in_the_tool(self):
        # +inf in a half-float file stands for anything beyond 65504, half's largest value;
        # the largest float would overflow the lights' sums and be replaced by the image's own
        # largest value (0.2 here), giving other lights.
        width, height = 64, 32
        bright = {(10, 5), (11, 5), (10, 6)}
        with tempfile.TemporaryDirectory() as directory, Handle() as h:
            exr = os.path.join(directory, "sky.exr")
            write_half_exr(exr, width, height,
                           lambda x, y: float("inf") if (x, y) in bright else 0.2)
            command = [TOOL, "extract", exr, "--json", "-", "--repair-non-finite", "--lights", "all"]
            lights = json.loads(subprocess.run(command, check=True, capture_output=True,
                                               text=True).stdout)["lights"]
            set_by_name(h, [("repair-non-finite", "1"), ("lights", "all")])
            self.assertEqual(capi.zok_hdri_lights_extract_file(h, exr.encode()), OK,
                             capi.zok_hdri_lights_last_error(h))
            self.assertEqual(capi.zok_hdri_lights_count(h), len(lights))
            self.assertGreater(len(lights), 0)
            for index, expected in enumerate(lights):
                light = Light()
                self.assertEqual(capi.zok_hdri_lights_get(h, index, ctypes.byref(light)), OK)
                self.assertEqual(float_bits(light.intensity), float_bits(expected["intensity"]))
                self.assertEqual([float_bits(v) for v in light.colour],
                                 [float_bits(v) for v in expected["colour"]])
            # 65504 lies far above anything else in the image: the light's intensity says so
            self.assertGreater(lights[0]["intensity"], 100)


class CallerBuffer(unittest.TestCase):
    def test_a_bright_spot_becomes_one_light_and_is_clamped(self):
        width, height, channels = 64, 32, 3
        pixels = (ctypes.c_float * (width * height * channels))(*([0.25] * (width * height * channels)))
        for y in range(14, 18):
            for x in range(40, 44):
                for k in range(channels):
                    pixels[(y * width + x) * channels + k] = 50.0
        with Handle() as h:
            self.assertEqual(capi.zok_hdri_lights_extract_pixels(h, pixels, width, height, channels, 0), OK,
                             capi.zok_hdri_lights_last_error(h))
            self.assertEqual(capi.zok_hdri_lights_count(h), 1)
            light = Light()
            self.assertEqual(capi.zok_hdri_lights_get(h, 0, ctypes.byref(light)), OK)
            self.assertEqual(light.pixel_count, 16)
            self.assertAlmostEqual(math.hypot(*light.direction), 1.0, places=6)
            processed = (ctypes.c_float * len(pixels))()
            self.assertEqual(capi.zok_hdri_lights_copy_processed(
                h, processed, ctypes.sizeof(processed), 0), OK)
            spot = (15 * width + 41) * channels
            self.assertLess(processed[spot], 50.0)
            self.assertEqual(processed[0], 0.25)
            # the caller's buffer stays as it was
            self.assertEqual(pixels[spot], 50.0)


class Errors(unittest.TestCase):
    def test_null_handle_and_out_of_range_index_give_codes(self):
        light = Light()
        self.assertEqual(capi.zok_hdri_lights_get(None, 0, ctypes.byref(light)), ERROR_ARGUMENT)
        self.assertEqual(capi.zok_hdri_lights_count(None), 0)
        self.assertTrue(capi.zok_hdri_lights_last_error(None))
        with Handle() as h:
            self.assertEqual(capi.zok_hdri_lights_get(h, 0, ctypes.byref(light)), ERROR_NO_RESULT)
            path = os.path.join(HDRI_DIR, "studio.exr").encode()
            self.assertEqual(capi.zok_hdri_lights_extract_file(h, path), OK)
            for index in (-1, capi.zok_hdri_lights_count(h), 2**31 - 1):
                self.assertEqual(capi.zok_hdri_lights_get(h, index, ctypes.byref(light)), ERROR_ARGUMENT)
            self.assertIn(b"out of range", capi.zok_hdri_lights_last_error(h))
            self.assertEqual(capi.zok_hdri_lights_extract_file(h, b"/no/such/file.exr"), ERROR_READ)
            self.assertIn(b"/no/such/file.exr", capi.zok_hdri_lights_last_error(h))
            self.assertEqual(capi.zok_hdri_lights_count(h), 0)

    def test_the_light_record_has_the_layout_declared_here(self):
        self.assertEqual(ctypes.sizeof(Light), 36)

    def test_version_is_major_minor_patch(self):
        parts = capi.zok_hdri_lights_version().decode().split(".")
        self.assertEqual(len(parts), 3)
        self.assertTrue(all(part.isdigit() for part in parts))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

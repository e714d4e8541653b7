"""Bad input never crashes the interpreter: each case raises the Python exception that fits,
with a message that says what is wrong."""

import pathlib

import numpy as np
import pytest

import hdri_lights
from conftest import HDRI_DIR, SETTING_ERRORS

SUNSET = HDRI_DIR / "sunset.exr"
GOOD = np.full((8, 16, 3), 0.5, np.float32)

BAD_SOURCES = [
    ("2-D array", np.zeros((8, 16), np.float32), ValueError, "shape (height, width, channels), got shape (8, 16)"),
    ("1 channel", np.zeros((8, 16, 1), np.float32), ValueError, "3 or 4 channels (RGB or RGBA), got 1"),
    ("2 channels", np.zeros((8, 16, 2), np.float32), ValueError, "3 or 4 channels (RGB or RGBA), got 2"),
    ("5 channels", np.zeros((8, 16, 5), np.float32), ValueError, "3 or 4 channels (RGB or RGBA), got 5"),
    ("4-D array", np.zeros((2, 8, 16, 3), np.float32), ValueError, "got shape (2, 8, 16, 3)"),
    ("empty array", np.zeros((0, 16, 3), np.float32), ValueError, "the image is empty (shape (0, 16, 3))"),
    ("no columns", np.zeros((8, 0, 3), np.float32), ValueError, "the image is empty"),
    ("integers", np.zeros((8, 16, 3), np.int32), TypeError, "expected an array of floats, got dtype int32"),
    ("booleans", np.zeros((8, 16, 3), bool), TypeError, "got dtype bool"),
    ("complex", np.zeros((8, 16, 3), np.complex64), TypeError, "got dtype complex64"),
    ("objects", np.zeros((8, 16, 3), object), TypeError, "got dtype object"),
    ("a list", [[[0.5, 0.5, 0.5]]], TypeError, "expected a numpy array or a path (str or os.PathLike), got list"),
    ("None", None, TypeError, "got NoneType"),
    ("a number", 3.0, TypeError, "got float"),
    ("missing file", "no/such/sky.exr", FileNotFoundError, "no/such/sky.exr"),
    ("missing file as a Path", pathlib.Path("nosuch.hdr"), FileNotFoundError, "nosuch.hdr"),
    ("a folder", str(HDRI_DIR), IsADirectoryError, str(HDRI_DIR)),
    ("null byte in the path", "sky\0.exr", ValueError, "embedded null byte"),
    # Refused by the component's intake (region positions are 16-bit); a broadcast array
    # would take 15 GB to convert, so the size is checked first.
    ("wider than 32767", np.zeros((1, 32768, 3), np.float32), RuntimeError,
     "source array: extraction failed: the image is 32768 x 1 pixels, more than 32767 on a side"),
    ("huge broadcast", np.broadcast_to(np.float64(1), (40000, 40000, 3)), RuntimeError,
     "the image is 40000 x 40000 pixels, more than 32767 on a side"),
]


@pytest.mark.parametrize("what, source, error, message", BAD_SOURCES, ids=[c[0] for c in BAD_SOURCES])
def test_bad_sources(what, source, error, message):
    with pytest.raises(error) as raised:
        hdri_lights.extract(source)
    assert message in str(raised.value), what


# The tool's words for each kind of unreadable file.
BAD_FILES = [
    ("not an image", b"just some text\n" * 10, "not a readable image (expected OpenEXR, Radiance HDR or PFM data)"),
    ("empty file", b"", "not a readable image"),
    ("truncated OpenEXR", SUNSET.read_bytes()[:5000], "a damaged OpenEXR file (Error reading pixel data"),
    ("Radiance header only", b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999 +X 99999\n", "a damaged Radiance HDR file"),
    ("PNG signature", b"\x89PNG\r\n\x1a\n" + bytes(64), "a PNG picture, which holds no high-dynamic-range data"),
]


def test_non_finite_result_is_a_runtime_error():
    source = np.full((64, 128, 3), 0.5, np.float32)
    source[30, 5] = (np.inf, 0.5, 0.5)
    with pytest.raises(RuntimeError) as raised:
        hdri_lights.extract(source)
    message = str(raised.value)
    assert "is not finite: 1 pixel is not finite (NaN or infinite)" in message, message

    # Repaired, +inf takes the image's largest finite value, as the largest float overflows
    with pytest.warns(UserWarning, match="image's largest finite value 0.5"):
        result = hdri_lights.extract(source, repair_non_finite=True)
    assert np.isfinite(result.map_maximum)


@pytest.mark.parametrize("what, content, message", BAD_FILES, ids=[c[0] for c in BAD_FILES])
@pytest.mark.parametrize("call", ["read", "extract"])
def test_bad_files(tmp_path, what, content, message, call):
    path = tmp_path / "bad.exr"
    path.write_bytes(content)
    with pytest.raises(ValueError) as raised:
        getattr(hdri_lights, call)(path)
    assert str(path) in str(raised.value) and message in str(raised.value), what


# The setting errors every front shares, then the ones of Python's own types and keywords.
BAD_SETTINGS = [(keywords, ValueError, message) for keywords, message in SETTING_ERRORS] + [
    ({"dome_radius": float("inf")}, ValueError, "dome_radius: 'inf' is not a finite number"),
    ({"threshold": 1e39}, ValueError, "threshold: '1e+39' is out of range for a float"),
    ({"lights": 2**31}, ValueError, "lights: '2147483648' is out of range for a 32-bit integer"),
    ({"lights": 2.5}, ValueError, "lights: '2.5' is not an integer"),
    ({"orientation": [1, 0, 0]}, ValueError, "orientation: expected 12 comma-separated numbers, got 3"),
    ({"rotate": ["z:30", "x"]}, ValueError, "rotate: expected AXIS:DEGREES, got 'x'"),
    ({"dome_height": 3, "dome_radius": 2}, ValueError, "dome_height: must be below dome_radius (2)"),
    ({"reduction": 1000}, ValueError, "reduction: 1000 leaves no detection map for this 16 x 8 image"),
    ({"no_blur": 1}, TypeError, "no_blur: expected True or False, got int"),
    ({"threshold": True}, TypeError, "threshold: expected a number or text, got bool"),
    ({"threshold": {}}, TypeError, "threshold: expected a number or text, got dict"),
    ({"thresold": 2}, TypeError, "unexpected keyword argument 'thresold'"),
    ({"no-blur": True}, TypeError, "unexpected keyword argument 'no-blur'"),
    ({"help": True}, TypeError, "unexpected keyword argument 'help'"),
]


@pytest.mark.parametrize("settings, error, message", BAD_SETTINGS, ids=[str(c[0]) for c in BAD_SETTINGS])
def test_bad_settings(settings, error, message):
    with pytest.raises(error) as raised:
        hdri_lights.extract(GOOD, **settings)
    assert message in str(raised.value)


GOOD_SETTINGS = [
    {"threshold": None, "lights": None},
    {"threshold": np.float32(0.75), "lights": np.int64(3), "mode": 1},
    {"lights": "ALL", "mode": "None", "no_blur": True, "no_dilate": False, "no_solid_angle": True},
    {"rotate": ("z:30", "x:-10"), "orientation": "1,0,0,0,0,1,0,0,0,0,1,0"},
]


@pytest.mark.parametrize("settings", GOOD_SETTINGS, ids=[str(s) for s in GOOD_SETTINGS])
def test_settings_of_other_types_are_taken(settings):
    assert hdri_lights.extract(GOOD, **settings).width == 16


BAD_WRITES = [
    ("unknown extension", "sky.png", GOOD, ValueError, "cannot tell the image format (expected a name ending in .exr, .hdr or .pfm)"),
    ("missing folder", "no/such/folder/sky.exr", GOOD, FileNotFoundError, "sky.exr"),
    ("2-D array", "sky.exr", np.zeros((4, 4), np.float32), ValueError, "shape (height, width, channels)"),
    ("integers", "sky.exr", np.zeros((4, 4, 3), np.uint8), TypeError, "expected an array of floats"),
    ("a list", "sky.exr", [[[1.0, 1.0, 1.0]]], TypeError, "expected a numpy array, got list"),
    ("a path that is no path", 42, GOOD, TypeError, "expected a path (str or os.PathLike), got int"),
]


@pytest.mark.parametrize("what, name, array, error, message", BAD_WRITES, ids=[c[0] for c in BAD_WRITES])
def test_bad_writes(tmp_path, what, name, array, error, message):
    target = tmp_path / name if isinstance(name, str) else name
    with pytest.raises(error) as raised:
        hdri_lights.write(target, array)
    assert message in str(raised.value), what
    assert not list(tmp_path.iterdir()), "nothing is left behind"


def test_failed_write_keeps_an_existing_file(tmp_path):
    target = tmp_path / "sky.exr"
    target.mkdir()  # renaming over a folder fails
    with pytest.raises(OSError) as raised:
        hdri_lights.write(target, GOOD)
    assert "cannot write the file" in str(raised.value)
    assert target.is_dir() and [p.name for p in tmp_path.iterdir()] == ["sky.exr"]


def test_read_refuses_what_is_not_a_path():
    with pytest.raises(TypeError, match="expected a path"):
        hdri_lights.read(GOOD)


def test_extra_positional_argument_names_the_call_not_the_array():
    with pytest.raises(TypeError) as raised:
        hdri_lights.extract(GOOD, 3)
    message = str(raised.value)
    assert message == ("extract() takes the image as its only positional argument (2 were given); "
                       "the settings are keywords, as in extract(image, lights=3)")
    assert "0.5" not in message  # none of the array's values


# Each function that takes the settings as keywords names itself for one it does not know.
UNKNOWN_KEYWORDS = [
    ("extract", lambda tmp: hdri_lights.extract(GOOD, frob=2), "extract()"),
    ("process_input", lambda tmp: __import__("hdri_lights.dask").dask.process_input(
        SUNSET, "sunset.exr", tmp, settings={"frob": 2}), "process_input()"),
]


@pytest.mark.parametrize("what, call, name", UNKNOWN_KEYWORDS, ids=[c[0] for c in UNKNOWN_KEYWORDS])
def test_unknown_keyword_names_its_function(tmp_path, what, call, name):
    with pytest.raises(TypeError) as raised:
        call(tmp_path)
    assert str(raised.value) == name + " got an unexpected keyword argument 'frob'", what


def test_run_catalogue_names_itself_for_an_unknown_keyword(tmp_path):
    pytest.importorskip("distributed")
    from hdri_lights import dask
    with pytest.raises(TypeError) as raised:
        dask.run_catalogue([SUNSET], tmp_path / "out", frob=2)
    assert str(raised.value) == "run_catalogue() got an unexpected keyword argument 'frob'"


BAD_WRITE_OPTIONS = [
    ("unknown pixel type", "sky.exr", {"pixel_type": "double"}, "pixel_type: unknown pixel type 'double' (expected half or float)"),
    ("unknown compression", "sky.exr", {"compression": "rle"}, "compression: unknown compression 'rle' (expected none, zip, piz, dwaa or dwab)"),
    ("pixel type of a Radiance file", "sky.hdr", {"pixel_type": "half"}, "is not an OpenEXR file (.exr), which alone has one"),
    ("compression of a PFM file", "sky.pfm", {"compression": "zip"}, "compression: "),
    ("half beyond its range", "sky.exr", {"pixel_type": "half"}, "beyond the half-float range (65504) and would become infinite; use pixel_type='float'"),
]


@pytest.mark.parametrize("what, name, options, message", BAD_WRITE_OPTIONS, ids=[c[0] for c in BAD_WRITE_OPTIONS])
def test_bad_write_options(tmp_path, what, name, options, message):
    with pytest.raises(ValueError) as raised:
        hdri_lights.write(tmp_path / name, GOOD * 1e6, **options)
    assert message in str(raised.value), what
    assert not list(tmp_path.iterdir()), "nothing is left behind"


def exr_header_facts(path):
    """(compression code, pixel type of every channel) from an OpenEXR file's header."""
    data = pathlib.Path(path).read_bytes()
    at = data.index(b"compression\0compression\0\x01\0\0\0") + 28
    compression = data[at]
    at = data.index(b"channels\0chlist\0") + 16
    size = int.from_bytes(data[at:at + 4], "little")
    channels, types = data[at + 4:at + 4 + size], []
    while channels[0] != 0:
        end = channels.index(b"\0")
        types.append(int.from_bytes(channels[end + 1:end + 5], "little"))
        channels = channels[end + 17:]
    return compression, types


# OpenEXR's codes: compression NONE 0, ZIP 3, PIZ 4, DWAA 8; pixel types HALF 1, FLOAT 2.
WRITE_OPTIONS = [
    ({}, 3, 2),
    ({"pixel_type": "half"}, 3, 1),
    ({"pixel_type": "FLOAT", "compression": "piz"}, 4, 2),
    ({"compression": "none"}, 0, 2),
    ({"pixel_type": "half", "compression": "dwaa"}, 8, 1),
]


@pytest.mark.parametrize("options, compression, pixel_type", WRITE_OPTIONS, ids=[str(c[0]) for c in WRITE_OPTIONS])
def test_write_takes_the_pixel_type_and_compression_as_the_tool_does(tmp_path, options, compression, pixel_type):
    image = np.full((8, 16, 3), 0.25, np.float32)
    image[2, 3] = [1.5, 2.5, 3.5]
    hdri_lights.write(tmp_path / "sky.exr", image, **options)
    assert exr_header_facts(tmp_path / "sky.exr") == (compression, [pixel_type] * 3)
    if compression in (0, 3, 4):  # lossless, and these values are exact in half too
        np.testing.assert_array_equal(hdri_lights.read(tmp_path / "sky.exr"), image)

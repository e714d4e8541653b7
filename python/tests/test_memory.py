"""An image too large for the memory a process has is said to be that, with the figure, on
every front: the tool (exit 1), Python (MemoryError) and the C API (ZOK_HDRI_LIGHTS_ERROR_MEMORY),
never called damaged. The process gets an address-space limit below the image's pixels."""

import os
import subprocess
import sys
import textwrap

import pytest

# 16384 x 8192 RGB floats are 1.6 GB: past a 1 GB address space, well within stb's own bounds.
WIDTH, HEIGHT = 16384, 8192
LIMIT = 1 << 30
MESSAGE = "not enough memory: this image needs about 6.4 GB"


def write_flat_rgbe(path):
    """A valid run-length Radiance file of one grey: 8 MB for 134 million pixels."""
    runs = bytearray()
    for value in (128, 128, 128, 129):  # R, G, B mantissas and the shared exponent
        left = WIDTH
        while left > 0:
            count = min(127, left)
            runs += bytes((128 + count, value))
            left -= count
    line = bytes((2, 2, WIDTH >> 8, WIDTH & 255)) + bytes(runs)
    with open(path, "wb") as file:
        file.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (HEIGHT, WIDTH))
        file.write(line * HEIGHT)


def limited(command):
    """Runs `command` (a list) with the address space limited to LIMIT bytes."""
    def limit():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
    return subprocess.run(command, capture_output=True, text=True, timeout=300, preexec_fn=limit)


@pytest.fixture(scope="module")
def big_sky(tmp_path_factory):
    path = tmp_path_factory.mktemp("memory") / "big.hdr"
    write_flat_rgbe(path)
    return str(path)


def test_the_tool_says_not_enough_memory(tool, big_sky):
    run = limited([tool, "extract", big_sky])
    assert run.returncode == 1, run.stderr
    assert MESSAGE in run.stderr, run.stderr
    assert "damaged" not in run.stderr


def test_python_raises_memory_error(big_sky):
    script = textwrap.dedent("""
        import sys, hdri_lights
        try:
            hdri_lights.extract(sys.argv[1])
        except MemoryError as error:
            print("MemoryError:", error)
        """)
    run = limited([sys.executable, "-c", script, big_sky])
    assert run.returncode == 0, run.stderr
    assert "MemoryError: " in run.stdout and MESSAGE in run.stdout, run.stdout + run.stderr


def test_the_c_api_gives_its_memory_code(big_sky):
    library = os.environ.get("ZOK_CAPI_LIBRARY")
    if not library or not os.path.exists(library):
        pytest.skip("ZOK_CAPI_LIBRARY does not name the C API's library")
    script = textwrap.dedent("""
        import ctypes, sys
        capi = ctypes.CDLL(sys.argv[1])
        capi.zok_hdri_lights_create.restype = ctypes.c_void_p
        capi.zok_hdri_lights_extract_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        capi.zok_hdri_lights_last_error.argtypes = [ctypes.c_void_p]
        capi.zok_hdri_lights_last_error.restype = ctypes.c_char_p
        handle = capi.zok_hdri_lights_create()
        code = capi.zok_hdri_lights_extract_file(handle, sys.argv[2].encode())
        print(code, capi.zok_hdri_lights_last_error(handle).decode())
        """)
    run = limited([sys.executable, "-c", script, library, big_sky])
    assert run.returncode == 0, run.stderr
    code, message = run.stdout.split(" ", 1)
    assert int(code) == -5, run.stdout
    assert MESSAGE in message, run.stdout


def test_an_array_too_large_is_refused_before_its_conversion():
    script = textwrap.dedent("""
        import numpy as np, hdri_lights
        sky = np.broadcast_to(np.float64(0.5), (%d, %d, 3))
        try:
            hdri_lights.extract(sky)
        except MemoryError as error:
            print("MemoryError:", error)
        """ % (HEIGHT, WIDTH))
    run = limited([sys.executable, "-c", script])
    assert run.returncode == 0, run.stderr
    assert "MemoryError: source array: " + MESSAGE in run.stdout, run.stdout + run.stderr

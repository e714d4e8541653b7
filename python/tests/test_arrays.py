"""Arrays in and out: a contiguous float32 array is read in place, any other float layout is
converted once with the same results, and the processed array owns the library's buffer."""

import gc
import pickle
import threading
import tracemalloc

import numpy as np
import pytest

import hdri_lights
from conftest import HDRI_DIR, assert_same_bits

SUNSET = str(HDRI_DIR / "sunset.exr")


@pytest.fixture(scope="module")
def sunset():
    image = hdri_lights.read(SUNSET)
    image.setflags(write=False)
    return image


@pytest.fixture(scope="module")
def expected(sunset):
    return hdri_lights.extract(np.array(sunset))


def rgba(image):
    out = np.ones(image.shape[:2] + (4,), np.float32)
    out[..., :3] = image
    return out


# name: (the source made from the sunset's float32 pixels, whether it is read in place)
LAYOUTS = {
    "float32 C-contiguous": (lambda a: np.array(a), True),
    "read-only float32": (lambda a: a, True),
    "float32 with alpha": (rgba, True),
    "float64": (lambda a: a.astype(np.float64), False),
    "float16 of float16 values": (lambda a: a.astype(np.float16), False),
    "Fortran order": (lambda a: np.asfortranarray(a), False),
    "big-endian float32": (lambda a: a.astype(">f4"), False),
    "RGB view of an RGBA array": (lambda a: rgba(a)[..., :3], False),
    "every other row, reversed back": (lambda a: np.repeat(a, 2, axis=0)[::2], False),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_layouts_give_the_same_results(sunset, expected, layout):
    make, in_place = LAYOUTS[layout]
    source = make(sunset)
    reference = expected
    if source.dtype == np.float16:
        reference = hdri_lights.extract(source.astype(np.float32))

    result = hdri_lights.extract(source)

    assert result.to_json() == reference.to_json()
    assert np.shares_memory(result.source, source) == in_place
    assert (result.source is source) == in_place
    assert result.processed.shape == source.shape
    assert_same_bits(result.processed[..., :3], reference.processed[..., :3], layout)
    if source.shape[2] == 4:
        assert_same_bits(result.processed[..., 3], np.ones(source.shape[:2], np.float32), "alpha")


def numpy_peak_during(call):
    """Peak bytes numpy allocated while `call` ran (numpy reports its buffers to tracemalloc;
    the library's own buffers are not Python allocations)."""
    gc.collect()
    tracemalloc.start()
    try:
        result = call()
        return tracemalloc.get_traced_memory()[1], result
    finally:
        tracemalloc.stop()


def test_contiguous_float32_is_not_copied(sunset):
    source = np.array(sunset)
    peak, result = numpy_peak_during(lambda: hdri_lights.extract(source))
    assert peak < source.nbytes / 100, f"{peak} bytes allocated for a {source.nbytes}-byte image"
    assert result.source is source

    converted = source.astype(np.float64)
    peak, _ = numpy_peak_during(lambda: hdri_lights.extract(converted))
    assert peak >= source.nbytes, "a float64 source is converted to float32 once"


def test_non_finite_pixels_warn_and_repair_leaves_the_callers_array_alone():
    source = np.full((64, 128, 3), 0.5, np.float32)
    source[10:14, 20:30] = 50.0
    source[30, 5] = (np.nan, 0.5, -np.inf)  # (+inf would become a light too bright to sum)
    before = source.copy()
    with pytest.warns(UserWarning, match="1 pixel is not finite .* repair_non_finite"):
        hdri_lights.extract(source)
    with pytest.warns(UserWarning, match="1 pixel was not finite .* and repaired"):
        repaired = hdri_lights.extract(source, repair_non_finite=True)
    assert_same_bits(source, before, "the caller's array after a repair")
    assert repaired.lights and all(np.isfinite(repaired.lights[0].colour))
    assert repaired.non_finite_pixels == 1
    assert '"nonFiniteRepaired": true' in repaired.to_json()


def test_processed_owns_the_librarys_buffer(sunset):
    result = hdri_lights.extract(np.array(sunset))
    processed = result.processed
    assert not processed.flags.owndata and type(processed.base).__name__ == "PyCapsule"
    assert processed.dtype == np.float32 and processed.flags.c_contiguous
    assert processed is result.processed
    copy = processed.copy()
    del result
    gc.collect()
    assert_same_bits(processed, copy, "processed after its Extraction is gone")


def test_source_stays_alive_with_the_extraction(sunset):
    source = np.array(sunset)
    copy = source.copy()
    result = hdri_lights.extract(source)
    del source
    gc.collect()
    assert_same_bits(result.source, copy, "source after the caller dropped it")
    assert result.pixel_colors(5, 5)[0][:3] == tuple(copy[5, 5])


def test_read_gives_the_librarys_buffer():
    image = hdri_lights.read(SUNSET)
    assert image.shape == (512, 1024, 3) and image.dtype == np.float32
    assert not image.flags.owndata and image.flags.c_contiguous and image.flags.writeable


@pytest.mark.parametrize(
    "x, y, at",
    [(0, 0, (0, 0)), (700, 100, (700, 100)), (-5, 3, (0, 3)), (5000, 9000, (1023, 511)),
     (-(2**40), 2**40, (0, 511))],
)
def test_pixel_colors_clamp_into_the_image(sunset, x, y, at):
    result = hdri_lights.extract(np.array(sunset), mode="blackout")
    source, processed = result.pixel_colors(x, y)
    column, row = at
    assert source == tuple(float(v) for v in sunset[row, column]) + (1.0,)
    assert processed == tuple(float(v) for v in result.processed[row, column]) + (1.0,)


def test_light_reads_pickles_and_prints(expected):
    light = expected.lights[0]
    assert repr(light) == (
        "Light(direction=(-0.5566646577404227, -0.8015367993992076, 0.21831907390700594), "
        "colour=(1.2375579, 0.7190788, 0.55994475, 1), intensity=0.268786, pixel_count=30306, "
        "vertical_angle=-0.2822524607181549, horizontal_angle=0.9817476868629456)"
    )
    back = pickle.loads(pickle.dumps(light))
    assert repr(back) == repr(light)
    for name in ["direction", "component_direction", "colour", "irradiance", "normal_irradiance",
                 "energy_direction", "solid_angle", "angular_diameter", "long_axis",
                 "long_half_angle", "short_half_angle", "azimuth"]:
        assert np.float64(getattr(back, name)).tobytes() == np.float64(getattr(light, name)).tobytes(), name
    assert repr(expected).startswith("<hdri_lights.Extraction 1024 x 512, map maximum 4.5460415")


def test_array_source_json_and_path(expected):
    assert expected.path is None
    assert expected.non_finite_pixels == 0 and expected.threshold == np.float32(1.4)
    relative = hdri_lights.extract(expected.source, threshold_relative=0.5)
    assert relative.threshold == np.float32(0.5) * np.float32(expected.map_maximum)
    assert expected.to_json().startswith('{"source": "", "width": 1024')
    assert expected.to_json(source="sky.exr").startswith('{"source": "sky.exr", ')


def test_threads_give_the_results_of_a_single_thread(sunset):
    sources = [np.array(sunset) * np.float32(scale) for scale in (1, 2, 3, 4)]
    alone = [hdri_lights.extract(s, lights="all").to_json() for s in sources]
    together = [None] * len(sources)

    def work(index):
        together[index] = hdri_lights.extract(sources[index], lights="all").to_json()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(sources))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert together == alone

"""The process-wide thread count and spare buffers: the same bits whatever they are set to."""

import numpy as np
import pytest

import hdri_lights
from conftest import HDRI_DIR, assert_same_bits

SUNSET = str(HDRI_DIR / "sunset.exr")


@pytest.fixture(autouse=True)
def restore_defaults():
    yield
    hdri_lights.set_threads(1)
    hdri_lights.set_spare_buffers(1, 2 << 30)


def test_threads_and_spares_give_the_same_extraction():
    # Tiled to 4096 x 2048, so that the copies split into bands of several threads.
    source = np.tile(hdri_lights.read(SUNSET), (4, 4, 1))
    hdri_lights.set_threads(1)
    hdri_lights.set_spare_buffers(0, 0)
    alone = hdri_lights.extract(source)
    assert hdri_lights.threads() == 1
    for threads, spares in ((4, (1, 2 << 30)), (3, (2, 2 << 30))):
        hdri_lights.set_threads(threads)
        hdri_lights.set_spare_buffers(*spares)
        assert hdri_lights.threads() == threads
        for _ in range(2):  # the second takes the first's freed buffers
            banded = hdri_lights.extract(source)
            assert_same_bits(banded.processed, alone.processed, f"{threads} threads")
            assert banded.map_maximum == alone.map_maximum
            assert [light.pixel_count for light in banded.lights] == [
                light.pixel_count for light in alone.lights
            ]
            assert [light.intensity for light in banded.lights] == [
                light.intensity for light in alone.lights
            ]


@pytest.mark.parametrize("count", [0, -1, 1025])
def test_thread_counts_out_of_range_are_refused(count):
    with pytest.raises(ValueError, match="set_threads"):
        hdri_lights.set_threads(count)


def test_negative_spare_count_is_refused():
    with pytest.raises(ValueError, match="set_spare_buffers"):
        hdri_lights.set_spare_buffers(-1, 0)

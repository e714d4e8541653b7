"""Lights from equirectangular HDRIs, with the hdri-lights component.

    import hdri_lights

    result = hdri_lights.extract("sky.exr", lights=4)   # or a numpy array
    for light in result.lights:
        print(light.direction, light.colour, light.intensity, light.pixel_count)
    hdri_lights.write("sky-processed.exr", result.processed)

read(path) gives a float32 array of shape (height, width, 3 or 4); write(path, array) writes
one (.exr, .hdr or .pfm); extract(source, **settings) runs one extraction with the tool's
options as keywords and gives an Extraction. set_threads(count) gives file reading and the
image copies threads, as the tool's --threads does; set_spare_buffers(per_size, total_bytes)
bounds the freed image buffers kept for reuse. See help() of each. hdri_lights.dask runs a
catalogue on a Dask cluster (`python3 -m hdri_lights.dask IN --out OUT`), as
`hdri-lights batch` does on one machine.
"""

from ._core import (
    Extraction,
    Light,
    extract,
    read,
    set_spare_buffers,
    set_threads,
    threads,
    write,
)

__all__ = [
    "Extraction",
    "Light",
    "extract",
    "read",
    "set_spare_buffers",
    "set_threads",
    "threads",
    "write",
]

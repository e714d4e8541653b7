"""Type stubs of the compiled part of hdri_lights."""

import os
from typing import Literal, Sequence, Union

import numpy as np
import numpy.typing as npt

PathArgument = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Colour = tuple[float, float, float, float]

class Light:
    """One extracted light (read-only); every value is the library's own, to the last bit."""

    @property
    def direction(self) -> tuple[float, float, float]:
        """Unit vector from the scene towards the light (Z up): its energy direction."""
    @property
    def rank(self) -> int:
        """Its rank among the component's lights (1 its best); lists go strongest first."""
    @property
    def component_direction(self) -> tuple[float, float, float]:
        """The component's direction, through the centroid of the area's outline."""
    @property
    def colour(self) -> Colour:
        """(red, green, blue, alpha): the removed energy desaturated by a fifth; alpha is 1."""
    @property
    def intensity(self) -> float:
        """Solid-angle weighted removed luminance divided by pi."""
    @property
    def pixel_count(self) -> int:
        """Pixels of the light's area, at least 1."""
    @property
    def vertical_angle(self) -> float:
        """Radians: -pi/2 at the top row, 0 at the middle row."""
    @property
    def horizontal_angle(self) -> float:
        """Radians: 3pi/2 at the left column, pi/2 at the middle column."""
    @property
    def irradiance(self) -> tuple[float, float, float]:
        """(R, G, B) sum of (source - processed) x solid angle: the sphere integral's share."""
    @property
    def normal_irradiance(self) -> tuple[float, float, float]:
        """(R, G, B) irradiance on a surface facing the light: a distant light's strength."""
    @property
    def angular_diameter(self) -> float:
        """Degrees: the uniform disc with the same half-energy radius (2 sqrt(2) rho50)."""
    @property
    def long_axis(self) -> tuple[float, float, float]:
        """Unit direction of the long principal axis of the light's spread."""
    @property
    def long_half_angle(self) -> float:
        """Degrees: the long half-side of the rectangle of the same second moments."""
    @property
    def short_half_angle(self) -> float:
        """Degrees: the short half-side of the rectangle of the same second moments."""
    @property
    def solid_angle(self) -> float:
        """Steradians of the pixels the light removed energy from."""
    @property
    def cone_half_angle(self) -> float:
        """Half-angle in degrees of the cone of that solid angle."""
    @property
    def energy_direction(self) -> tuple[float, float, float]:
        """Unit vector of the removed luminance (the same as direction)."""
    @property
    def elevation(self) -> float:
        """Degrees of direction above the horizon."""
    @property
    def azimuth(self) -> float:
        """Degrees of direction from +X towards +Y, in [0, 360)."""

class Extraction:
    """The result of one extraction."""

    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def map_maximum(self) -> float:
        """The filtered detection map's maximum; 0 when the map is empty."""
    @property
    def lights(self) -> list[Light]:
        """The lights, best first."""
    @property
    def threshold(self) -> float:
        """The threshold the component used (from threshold_relative when given)."""
    @property
    def non_finite_pixels(self) -> int:
        """Source pixels with a NaN or infinite R, G or B."""
    @property
    def negative_pixels(self) -> int:
        """Source pixels with a finite R, G or B below 0 (repair_negative sets them to 0)."""
    @property
    def processed(self) -> npt.NDArray[np.float32]:
        """The source with the lights' areas removed; owns the library's buffer."""
    @property
    def source(self) -> npt.NDArray[np.float32]:
        """The source as the library read it (the caller's array when used in place)."""
    @property
    def path(self) -> str | None:
        """The path as given, or None for an array source."""
    def pixel_colors(self, x: int, y: int) -> tuple[Colour, Colour]:
        """Source and processed colours (alpha 1) at column x, row y, clamped into the image."""
    def to_json(self, source: str | None = None) -> str:
        """The JSON line `hdri-lights extract --json` writes, byte for byte."""

def read(path: PathArgument) -> npt.NDArray[np.float32]:
    """Reads an OpenEXR, Radiance HDR or PFM file into a (height, width, 3 or 4) array."""

def write(path: PathArgument, array: npt.NDArray[np.floating], *,
          pixel_type: Literal["float", "half"] | None = ...,
          compression: Literal["none", "zip", "piz", "dwaa", "dwab"] | None = ...) -> None:
    """Writes .exr, .hdr or .pfm by the name's extension, atomically."""

def set_threads(count: int) -> None:
    """Threads for reading and writing files and copying and resizing images, process-wide."""

def threads() -> int:
    """The thread count set_threads last set (1 before any call)."""

def set_spare_buffers(per_size: int, total_bytes: int) -> None:
    """Bounds the freed image buffers kept for reuse (default one per size, 2 GiB in all)."""

def extract(
    source: npt.NDArray[np.floating] | PathArgument,
    *,
    threshold: float | str | None = ...,
    threshold_relative: float | str | None = ...,
    lights: int | Literal["all"] | str | None = ...,
    min_share: float | str | None = ...,
    min_pixels: int | str | None = ...,
    mode: Literal["clamp", "blackout", "none"] | int | str | None = ...,
    reduction: int | str | None = ...,
    no_blur: bool | None = ...,
    no_dilate: bool | None = ...,
    dilation_passes: int | str | None = ...,
    no_solid_angle: bool | None = ...,
    dome_height: float | str | None = ...,
    dome_radius: float | str | None = ...,
    orientation: Sequence[float] | str | None = ...,
    rotate: str | Sequence[str] | None = ...,
    repair_non_finite: bool | None = ...,
    repair_negative: bool | None = ...,
) -> Extraction:
    """Extracts the lights of one HDRI with the tool's options as keywords."""

# The tool's catalogue rules, for hdri_lights.dask (private).
def _list_catalogue(inputs: list[str]) -> list[tuple[str, str]]: ...
def _header_pixels(sources: list[str]) -> list[int]: ...
def _manifest_name(index: int = 0, count: int = 1) -> str: ...
def _output_options() -> list[tuple[str, bool, str, str]]: ...
def _check_outputs(caller: str, inputs: list[str], out: str, arguments: list[str],
                   **settings: object) -> None: ...
def _process_input(caller: str, source: str, relative: str, out: str, force: bool,
                   arguments: list[str], **settings: object) -> tuple[str, str, int, list[str]]: ...
def _manifest_line(path: str, status: str, error: str, lights: int, ms: int,
                   warnings: list[str] = ...) -> str: ...
def _settings_table() -> list[tuple[str, str, str, str]]: ...

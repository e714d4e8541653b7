/* C interface to the light extraction, for hosts that do not speak C++: C, C# (P/Invoke), Rust,
   Godot extensions, Python ctypes.

   Principles a host must know:

   - Handles. zok_hdri_lights_create() gives an opaque handle; zok_hdri_lights_destroy() frees it
     and everything it holds. A handle keeps its settings from call to call (they start at the
     component's defaults; see Settings) and the result of its last extraction, which the
     result functions read.
   - Safety. Every function accepts a null handle, null pointers and out-of-range indices and
     sizes: it returns an error code (or 0 / an empty string where it returns something else)
     and never crashes. No C++ exception leaves the library.
   - Result codes. 0 (ZOK_HDRI_LIGHTS_OK) for success, a negative ZOK_HDRI_LIGHTS_ERROR_* code
     for failure. zok_hdri_lights_last_error() then says what went wrong, in English.
   - Results. An extraction that fails leaves the handle with no result: the count is 0 and the
     other result functions return ZOK_HDRI_LIGHTS_ERROR_NO_RESULT until one succeeds.
   - Numbers. Every value comes out exactly as the C++ interface ZOKIVisHDRILightProcessing
     gives it with the same settings, to the last bit; an extraction runs as the tool runs it
     (the same reading of settings, the same checks and cuts).
   - Coordinates. Pixels are 32-bit floats, row by row from the top, channels interleaved (RGB or
     RGBA; alpha is carried, never read). Z is up: the top row is the zenith. A light's
     direction is the unit vector from the scene towards the light.
   - Text. Paths are UTF-8. Strings returned stay valid until the next call on the same handle.
   - Threads. The library starts no thread and takes no lock. Distinct handles may be used on
     different threads at once; one handle serves one thread at a time.
   - Versions. ZOK_VIS_HDRI_VERSION_STRING is the version compiled against,
     zok_hdri_lights_version() the version of the library loaded. The symbols are versioned
     (ZOK_HDRI_LIGHTS_1); later versions only add functions. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "interface/ZOKVisHDRILightVersion.h"
#include "zok_hdri_lights_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZOK_HDRI_LIGHTS_OK 0
/* A null handle or pointer, an index out of range, a setting or size out of range. */
#define ZOK_HDRI_LIGHTS_ERROR_ARGUMENT (-1)
/* A result was asked for, but the last extraction failed or none ran yet. */
#define ZOK_HDRI_LIGHTS_ERROR_NO_RESULT (-2)
/* The extraction failed, or gave lights that are not finite. */
#define ZOK_HDRI_LIGHTS_ERROR_EXTRACTION (-3)
/* A file could not be written. */
#define ZOK_HDRI_LIGHTS_ERROR_WRITE (-4)
/* Not enough memory. */
#define ZOK_HDRI_LIGHTS_ERROR_MEMORY (-5)
/* The image file is missing or not an image the library reads. */
#define ZOK_HDRI_LIGHTS_ERROR_READ (-6)

/* The largest width or height of an image, in pixels. */
#define ZOK_HDRI_LIGHTS_MAX_IMAGE_SIDE 32767

typedef struct zok_hdri_lights zok_hdri_lights; /* opaque */

/* One light, best first. */
typedef struct {
    float direction[3];  /* unit vector from the scene towards the light (x, y, z; Z up) */
    float colour[4];     /* red, green, blue (removed energy, desaturated by a fifth), alpha 1 */
    float intensity;     /* solid-angle weighted removed luminance divided by pi */
    int32_t pixel_count; /* pixels of the light's area, at least 1 */
} zok_hdri_light;

/* The physical quantities of one light, from the pixels it removed energy from, each pixel
   weighted by its solid angle dw = (2 pi / W)(pi / H) cos(latitude). */
typedef struct {
    double irradiance[3];       /* R, G, B: sum of (source - processed) dw, in the image's
                                   units: the light's share of the sphere's integral. A surface
                                   facing the light receives less, by about 1 / <cos> (some 7 %
                                   for a 30 degree cone): sum (source - processed)(v . e) dw */
    double solid_angle;         /* steradians of those pixels */
    double cone_half_angle;     /* degrees: the cone of that solid angle, W = 2 pi (1 - cos a) */
    double energy_direction[3]; /* unit vector of sum Y(removed) dw v (v: the pixel centre's
                                   direction), through the orientation and dome correction as
                                   `direction`; `direction` itself when nothing was removed */
} zok_hdri_light_quantities;

/* "MAJOR.MINOR.PATCH" of the library loaded. */
ZOK_HDRI_LIGHTS_API const char* zok_hdri_lights_version(void);

/* ---- Handles ------------------------------------------------------------------------------ */

/* A new handle with default settings, or null when no memory can be had. */
ZOK_HDRI_LIGHTS_API zok_hdri_lights* zok_hdri_lights_create(void);
/* Frees the handle and its result. Null is ignored. */
ZOK_HDRI_LIGHTS_API void zok_hdri_lights_destroy(zok_hdri_lights* handle);
/* The message of the last failure on this handle ("" before any); a call that succeeds leaves
   it as it is. For a null handle, a message saying so. */
ZOK_HDRI_LIGHTS_API const char* zok_hdri_lights_last_error(const zok_hdri_lights* handle);
/* What the last extraction found legal but suspicious (non-finite pixels, a dome height
   without a radius, ...), one sentence a line; "" when nothing. */
ZOK_HDRI_LIGHTS_API const char* zok_hdri_lights_warnings(const zok_hdri_lights* handle);

/* ---- Settings ------------------------------------------------------------------------------

   Every setting of the hdri-lights tool, named by its long option name without the dashes
   ("threshold", "min-share", "no-blur", "rotate"; '_' may stand for '-'), its value given as
   text exactly as on the tool's command line and read by the same code: "1.4" is the float
   nearest to 1.4, matrix entries and angles are doubles, nan and inf are refused, and a value
   out of its range is refused with the tool's message. The typed setters below write their
   value as the shortest text that reads back to it, so both ways give the same bits.
   Defaults are the tool's, which give the component's own result, as the C++ interface does.
   Settings are checked against one another (the dome, a threshold given both ways) at
   the extraction. */

/* The name of setting `index` (0, 1, ...), in the order the tool's help lists them; null past
   the last. */
ZOK_HDRI_LIGHTS_API const char* zok_hdri_lights_setting_name(int index);
/* Gives setting `name` the value `value` (UTF-8 text as on the command line; "" or "true"
   turns a flag on). A null value restores the default; for "rotate", which adds a rotation
   each time, a null value drops every rotation. A refused value changes nothing. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set(zok_hdri_lights* handle, const char* name,
                                            const char* value);
/* The value of setting `name` as text that reads back to it ("1.4", "all", "clamp", "true",
   "z:30,x:-20"; "" for an orientation or relative threshold not set), into `buffer` of
   `buffer_size` bytes with its terminating zero. *length (when not null) gets the text's
   length, also when the buffer is too small (then ZOK_HDRI_LIGHTS_ERROR_ARGUMENT). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_get_setting(const zok_hdri_lights* handle, const char* name,
                                                    char* buffer, size_t buffer_size,
                                                    size_t* length);
/* Back to the defaults. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_reset_settings(zok_hdri_lights* handle);

/* "threshold": brightness above which a pixel is a candidate; above 0 (default 1.4f). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_threshold(zok_hdri_lights* handle, float threshold);
/* "threshold-relative": the threshold as this fraction (above 0, at most 1) of the detection
   map's maximum, instead of "threshold". */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_threshold_relative(zok_hdri_lights* handle,
                                                               float fraction);
/* "lights": number of ranked areas that become lights; negative keeps all (default 2). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_lights_to_keep(zok_hdri_lights* handle, int32_t lights);
/* "min-share": keep a light only if its irradiance is at least this share (0 to 1) of the
   strongest light's, wherever it ranks, and list the lights strongest first (default 0 here:
   the component's lights, in its order; the tool and the Python module default to 0.01).
   "strongest" N keeps the N lights of highest irradiance (zok_hdri_lights_set). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_min_share(zok_hdri_lights* handle, float share);
/* "min-pixels": keep a light only if its area has at least this many pixels (default 1). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_min_pixels(zok_hdri_lights* handle, int32_t pixels);
/* "mode": 0 clamps the areas to the threshold (default), 1 blacks them out, other values
   remove nothing. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_mode(zok_hdri_lights* handle, int32_t mode);
/* "reduction": divisor of width and height for the detection map; at least 1 (default 4). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_reduction(zok_hdri_lights* handle, int32_t factor);
/* "no-blur": blur the detection map, 0 off, other values on (default on). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_blur(zok_hdri_lights* handle, int on);
/* "no-dilate": dilate the detection map, 0 off, other values on (default on). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_dilate(zok_hdri_lights* handle, int on);
/* "dilation-passes": 0 to 100 (default 1). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_dilation_passes(zok_hdri_lights* handle,
                                                            int32_t passes);
/* "no-solid-angle": weight each row by its solid angle, 0 off, other values on (default on). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_solid_angle(zok_hdri_lights* handle, int on);
/* "dome-height" and "dome-radius" together: the viewpoint's height above the dome's centre,
   below the radius in size, and the dome's radius, at least 0; the correction applies when
   the radius is above 0 (default 0, 0). Both or neither are set. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_dome(zok_hdri_lights* handle, float height,
                                                 float radius);
/* "orientation": the 3 x 4 transformation of the light directions, twelve numbers row-major,
   its 3 x 3 part invertible; null restores the identity. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_orientation(zok_hdri_lights* handle,
                                                        const double matrix[12]);
/* "rotate": turns the directions further about axis 'x', 'y' or 'z' by an angle in degrees,
   counter-clockwise looking down the axis, after the orientation and earlier rotations. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_rotate(zok_hdri_lights* handle, char axis, double degrees);
/* "repair-non-finite": before the extraction replace NaN and -inf pixel values by 0 and +inf
   by the largest finite value of the type the pixels were stored in (65504 for a half-float
   OpenEXR file, else the largest float, or the image's own largest value when that makes the
   lights' sums overflow), as the tool does; 0 off (default), other values on. Without it an
   image whose lights come out not finite fails with a message saying so. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_repair_non_finite(zok_hdri_lights* handle, int on);

/* ---- Extraction --------------------------------------------------------------------------- */

/* Extracts the lights of an OpenEXR, Radiance RGBE or PFM file with the handle's settings, as
   `hdri-lights extract` does with the same settings. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_extract_file(zok_hdri_lights* handle,
                                                     const char* utf8_path);
/* Extracts the lights of the caller's pixels: width x height pixels of `channels` (3: RGB,
   4: RGBA) floats, rows `row_stride` bytes apart (0: width * channels * sizeof(float)), in a
   buffer of `buffer_size` bytes, which must hold (height - 1) * row_stride + width * channels
   * sizeof(float) bytes: a smaller buffer is refused (ZOK_HDRI_LIGHTS_ERROR_ARGUMENT), never
   read past. The pixels are copied; the buffer stays the caller's. Width and height from 1
   to ZOK_HDRI_LIGHTS_MAX_IMAGE_SIDE. This is the safe form: use it. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_extract_buffer(zok_hdri_lights* handle, const float* pixels,
                                                       size_t buffer_size, int32_t width,
                                                       int32_t height, int32_t channels,
                                                       size_t row_stride);
/* The same without the buffer's size: the library cannot check it, and a buffer smaller than
   the dimensions say is read past (a crash or garbage). Kept for hosts written against it;
   new code calls zok_hdri_lights_extract_buffer. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_extract_pixels(zok_hdri_lights* handle, const float* pixels,
                                                       int32_t width, int32_t height,
                                                       int32_t channels, size_t row_stride);

/* ---- Results of the last extraction ------------------------------------------------------- */

/* Number of lights; 0 without a result or for a null handle. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_count(const zok_hdri_lights* handle);
/* Light `index` (0 is the best) into *out. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_get(const zok_hdri_lights* handle, int index,
                                            zok_hdri_light* out);
/* The angles of light `index`, in radians: vertical -pi/2 at the top row and 0 at the middle
   row; horizontal 3pi/2 at the left column, pi/2 at the middle column. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_get_angles(const zok_hdri_lights* handle, int index,
                                                   double* vertical, double* horizontal);
/* The physical quantities of light `index` into *out, the very numbers the tool writes in its
   JSON: the extraction worked them out, so asking costs nothing. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_get_quantities(const zok_hdri_lights* handle, int index,
                                                       zok_hdri_light_quantities* out);
/* Largest value of the filtered detection map; 0 when the map is empty. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_map_maximum(const zok_hdri_lights* handle, float* maximum);
/* Size and channel count (3 or 4) of the source, which the processed image shares. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_image_size(const zok_hdri_lights* handle, int32_t* width,
                                                   int32_t* height, int32_t* channels);
/* Copies the processed image (the source with the lights' areas removed) into the caller's
   buffer of `buffer_size` bytes: rows `row_stride` bytes apart (0: packed), each of width x
   channels floats as zok_hdri_lights_image_size gives them. Nothing is written unless all
   of it fits. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_copy_processed(const zok_hdri_lights* handle, float* buffer,
                                                       size_t buffer_size, size_t row_stride);
/* Writes the processed image to a file; the name's extension picks the format: .hdr
   (Radiance RGBE), .exr (32-bit float OpenEXR) or .pfm. The file is written under a temporary
   name and renamed into place: a failure leaves no partial file. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_write_processed(const zok_hdri_lights* handle,
                                                        const char* utf8_path);
/* The source and processed colours (red, green, blue, alpha 1) at column x, row y, the
   position clamped into the image (with "repair-non-finite", the repaired source). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_pixel_colors(const zok_hdri_lights* handle, int32_t x,
                                                     int32_t y, float source[4],
                                                     float processed[4]);

#ifdef __cplusplus
}
#endif

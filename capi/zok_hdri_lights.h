/* C interface to the light extraction, for hosts that do not speak C++: C, C# (P/Invoke), Rust,
   Godot extensions, Python ctypes.

   Principles a host must know:

   - Handles. zok_hdri_lights_create() gives an opaque handle; zok_hdri_lights_destroy() frees it
     and everything it holds. A handle keeps its settings from call to call (they start at the
     component's defaults, the same as the hdri-lights tool's) and the result of its last
     extraction, which the result functions read.
   - Safety. Every function accepts a null handle, null pointers and out-of-range indices and
     sizes: it returns an error code (or 0 / an empty string where it returns something else)
     and never crashes. No C++ exception leaves the library.
   - Result codes. 0 (ZOK_HDRI_LIGHTS_OK) for success, a negative ZOK_HDRI_LIGHTS_ERROR_* code
     for failure. zok_hdri_lights_last_error() then says what went wrong, in English.
   - Results. An extraction that fails leaves the handle with no result: the count is 0 and the
     other result functions return ZOK_HDRI_LIGHTS_ERROR_NO_RESULT until one succeeds.
   - Numbers. Every value comes out exactly as the C++ interface ZOKIVisHDRILightProcessing
     gives it, to the last bit.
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
/* The extraction failed: an unreadable or missing image, an image too large, ... */
#define ZOK_HDRI_LIGHTS_ERROR_EXTRACTION (-3)
/* A file could not be written. */
#define ZOK_HDRI_LIGHTS_ERROR_WRITE (-4)
/* Not enough memory. */
#define ZOK_HDRI_LIGHTS_ERROR_MEMORY (-5)

typedef struct zok_hdri_lights zok_hdri_lights; /* opaque */

/* One light, best first. */
typedef struct {
    float direction[3];  /* unit vector from the scene towards the light (x, y, z; Z up) */
    float colour[4];     /* red, green, blue (removed energy, desaturated by a fifth), alpha 1 */
    float intensity;     /* solid-angle weighted removed luminance divided by pi */
    int32_t pixel_count; /* pixels of the light's area, at least 1 */
} zok_hdri_light;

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

/* ---- Settings: one for each option of the hdri-lights tool, defaults as there ------------- */

/* Back to the defaults. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_reset_settings(zok_hdri_lights* handle);
/* Brightness above which a pixel is a candidate; finite (default 1.4f). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_threshold(zok_hdri_lights* handle, float threshold);
/* Number of ranked areas that become lights; negative keeps all (default 2). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_lights_to_keep(zok_hdri_lights* handle, int32_t lights);
/* 0 clamps the areas to the threshold (default), 1 blacks them out, other values remove
   nothing. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_mode(zok_hdri_lights* handle, int32_t mode);
/* Divisor of width and height for the detection map; at least 1 (default 4). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_reduction(zok_hdri_lights* handle, int32_t factor);
/* Blur the detection map: 0 off, other values on (default on). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_blur(zok_hdri_lights* handle, int on);
/* Dilate the detection map: 0 off, other values on (default on). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_dilate(zok_hdri_lights* handle, int on);
/* Number of dilation passes; 0 or negative runs none (default 1). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_dilation_passes(zok_hdri_lights* handle,
                                                            int32_t passes);
/* Weight each row by its solid angle: 0 off, other values on (default on). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_solid_angle(zok_hdri_lights* handle, int on);
/* Dome correction: viewpoint height above the dome's centre and dome radius, both finite; it
   applies when the radius is above 0 (default 0, 0). */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_dome(zok_hdri_lights* handle, float height,
                                                 float radius);
/* The 3 x 4 transformation of the light directions, twelve finite numbers row-major; its
   3 x 3 part turns them (default identity). Replaces the rotations given so far. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_set_orientation(zok_hdri_lights* handle,
                                                        const double matrix[12]);
/* Turns the directions further about axis 'x', 'y' or 'z' by a finite angle in degrees,
   counter-clockwise looking down the axis, after the orientation and earlier rotations. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_rotate(zok_hdri_lights* handle, char axis, double degrees);

/* ---- Extraction --------------------------------------------------------------------------- */

/* Extracts the lights of an OpenEXR, Radiance RGBE or PFM file with the handle's settings. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_extract_file(zok_hdri_lights* handle,
                                                     const char* utf8_path);
/* Extracts the lights of the caller's pixels: width x height pixels of `channels` (3: RGB,
   4: RGBA) floats, rows `row_stride` bytes apart (0: width * channels * sizeof(float)). The
   pixels are copied; the buffer stays the caller's. Width and height at most 32767. */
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
   position clamped into the image. */
ZOK_HDRI_LIGHTS_API int zok_hdri_lights_pixel_colors(const zok_hdri_lights* handle, int32_t x,
                                                     int32_t y, float source[4],
                                                     float processed[4]);

#ifdef __cplusplus
}
#endif

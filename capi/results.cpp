// Reading the result of the last extraction: the lights, the map maximum, the processed image
// and the per-pixel query.
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

#include "capi/handle.h"
#include "capi/pixel_layout.h"
#include "platform/ZOKString.h"

using zok_capi::WithResult;

// The record's layout is part of the ABI that hosts declare for themselves (C#, ctypes).
static_assert(sizeof(zok_hdri_light) == 36 && offsetof(zok_hdri_light, colour) == 12 &&
              offsetof(zok_hdri_light, intensity) == 28 &&
              offsetof(zok_hdri_light, pixel_count) == 32);

namespace {

/// The light at `index`, or null after recording why there is none.
const ZOKVisHDRILight* LightAt(const zok_hdri_lights& h, int index) {
    const std::vector<ZOKVisHDRILight>& lights = h.outcome.lights;
    // With 3 lights the valid indices are 0 to 2; with none, every index is refused. The pointer
    // returned below leads into the handle's own list, so it holds only until the result is
    // cleared or replaced.
    if (index < 0 || static_cast<std::size_t>(index) >= lights.size()) {
        h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "light index " + std::to_string(index) +
                                                   " is out of range (" +
                                                   std::to_string(lights.size()) + " lights)");
        return nullptr;
    }
    return &lights[static_cast<std::size_t>(index)];
}

/// The platform's format name for a file name's extension, or null.
const char* FormatForPath(const char* path) {
    const char* dot = std::strrchr(path, '.');
    // A separator after the last dot means that the dot belongs to a directory: "out.v2/image" has
    // no extension.
    if (dot == nullptr || std::strpbrk(dot, "/\\") != nullptr) {
        return nullptr;
    }
    // "sky.v2.EXR" gives "EXR", lowered to "exr" below. A name ending in a dot gives an empty
    // extension, which matches no format.
    std::string extension(dot + 1);
    for (char& c : extension) {
        // tolower takes values of unsigned char or EOF; bytes of non-ASCII UTF-8 text are negative
        // where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == "hdr") {
        return "HDR";
    }
    if (extension == "exr") {
        return "EXR";
    }
    if (extension == "pfm") {
        return "PFM";
    }
    return nullptr;
}

}  // namespace

extern "C" {

int zok_hdri_lights_count(const zok_hdri_lights* handle) {
    // The return value is the count itself, so there is no error code to give. A null handle or a
    // missing result reads as 0, like an extraction without lights, and the last error stays as it
    // was.
    if (handle == nullptr || !handle->hasResult) {
        return 0;
    }
    return static_cast<int>(handle->outcome.lights.size());
}

int zok_hdri_lights_get(const zok_hdri_lights* handle, int index, zok_hdri_light* out) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        if (out == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "get: null output");
        }
        const ZOKVisHDRILight* light = LightAt(h, index);
        // LightAt has already recorded the message, so only the code is returned here and the
        // message is not replaced.
        if (light == nullptr) {
            return ZOK_HDRI_LIGHTS_ERROR_ARGUMENT;
        }
        *out = zok_hdri_light{
            {light->direction.x, light->direction.y, light->direction.z},
            {light->colour.red, light->colour.green, light->colour.blue, light->colour.alpha},
            light->intensity,
            light->pixelCount};
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_get_angles(const zok_hdri_lights* handle, int index, double* vertical,
                               double* horizontal) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        // Both outputs are required, and neither is written until the index has been accepted, so
        // a failed call leaves the caller's values alone.
        if (vertical == nullptr || horizontal == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "get_angles: null output");
        }
        const ZOKVisHDRILight* light = LightAt(h, index);
        if (light == nullptr) {
            return ZOK_HDRI_LIGHTS_ERROR_ARGUMENT;
        }
        *vertical = light->verticalAngle;
        *horizontal = light->horizontalAngle;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_map_maximum(const zok_hdri_lights* handle, float* maximum) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        if (maximum == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "map_maximum: null output");
        }
        *maximum = h.outcome.mapMaximum;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_image_size(const zok_hdri_lights* handle, int32_t* width, int32_t* height,
                               int32_t* channels) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        // All three outputs are checked before the first is written, so the caller gets the whole
        // size or nothing. Together they give the packed row size that copy_processed uses for a
        // stride of 0.
        if (width == nullptr || height == nullptr || channels == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "image_size: null output");
        }
        *width = h.outcome.facts.width;
        *height = h.outcome.facts.height;
        *channels = h.channels;
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_copy_processed(const zok_hdri_lights* handle, float* buffer, size_t buffer_size,
                                   size_t row_stride) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        // Multiplied as size_t, not int32_t. A row of 4 RGB pixels takes 4 * 3 * 4 = 48 bytes.
        const std::size_t rowBytes = static_cast<std::size_t>(h.outcome.facts.width) *
                                     static_cast<std::size_t>(h.channels) * sizeof(float);
        const std::size_t stride = row_stride == 0 ? rowBytes : row_stride;
        if (stride < rowBytes) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "copy_processed: row stride " + std::to_string(stride) +
                              " is shorter than a row (" + std::to_string(rowBytes) + " bytes)");
        }
        const std::size_t rows = static_cast<std::size_t>(h.outcome.facts.height);
        // The last row needs no padding after it: 3 rows of 48 bytes at a stride of 64 need 2 * 64
        // + 48 = 176 bytes, not 192.
        const std::optional<std::size_t> needed = zok_capi::SpannedBytes(rows, rowBytes, stride);
        // The empty case is tested first, since the later tests read the value. A null buffer is
        // accepted only when there is nothing to copy.
        if (!needed || buffer_size < *needed || (*needed > 0 && buffer == nullptr)) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "copy_processed: the buffer of " + std::to_string(buffer_size) +
                              " bytes is too small for the image with a row stride of " +
                              std::to_string(stride));
        }
        const auto* source =
            reinterpret_cast<const unsigned char*>(h.outcome.processed->GetPixelData());
        auto* target = reinterpret_cast<unsigned char*>(buffer);
        // The processed image's rows are packed and the caller's are a stride apart: with the
        // sizes above, row 1 is read at byte 48 and written at byte 64. Bytes between the caller's
        // rows are not touched. Zero-width rows are skipped because the buffer may then be null.
        for (std::size_t y = 0; y < rows && rowBytes > 0; ++y) {
            std::memcpy(target + y * stride, source + y * rowBytes, rowBytes);
        }
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_write_processed(const zok_hdri_lights* handle, const char* utf8_path) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        if (utf8_path == nullptr || *utf8_path == '\0') {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "write_processed: no path given");
        }
        // The format is settled from the name before anything is written, so an unknown extension
        // creates no file.
        const char* format = FormatForPath(utf8_path);
        if (format == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          std::string(utf8_path) +
                              ": cannot tell the image format (expected a name ending in .hdr, "
                              ".exr or .pfm)");
        }
        // WriteToFile reports success as 0; any other value becomes the write error.
        if (h.outcome.processed->WriteToFile(ZOKString(format), ZOKString(utf8_path)) != 0) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_WRITE,
                          std::string(utf8_path) + ": cannot write the processed image");
        }
        return ZOK_HDRI_LIGHTS_OK;
    });
}

int zok_hdri_lights_pixel_colors(const zok_hdri_lights* handle, int32_t x, int32_t y,
                                 float source[4], float processed[4]) {
    return WithResult(handle, [&](const zok_hdri_lights& h) {
        if (source == nullptr || processed == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "pixel_colors: null output");
        }
        // An image without pixels has no valid position, so the component is not asked.
        if (h.outcome.facts.width == 0 || h.outcome.facts.height == 0) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "pixel_colors: the image has no pixels");
        }
        // The instance still holds the images of the extraction the lights come from.
        ZOKVisColorf sourceColour;
        ZOKVisColorf processedColour;
        // The quantities run their extra extractions on an instance of their own. Running them on
        // this one would replace the images that this query reads.
        h.instance->GetPixelColors(x, y, sourceColour, processedColour);
        const float values[2][4] = {
            {sourceColour.red, sourceColour.green, sourceColour.blue, sourceColour.alpha},
            {processedColour.red, processedColour.green, processedColour.blue,
             processedColour.alpha}};
        // The size comes from the local array, 4 floats or 16 bytes. The parameter source is a
        // pointer despite its [4], so its sizeof would be a pointer's size.
        std::memcpy(source, values[0], sizeof values[0]);
        std::memcpy(processed, values[1], sizeof values[1]);
        return ZOK_HDRI_LIGHTS_OK;
    });
}

}  // extern "C"

// Extraction from a file or from the caller's pixels, with the handle's settings.
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "capi/handle.h"
#include "capi/pixel_layout.h"
#include "platform/ZOKPixelImage.h"

using zok_capi::Guarded;

namespace {

// The component refuses larger images; checking first keeps a hostile size from allocating.
constexpr int32_t kLargestSide = 32767;

/// Runs the extraction that `parameters` (with the source filled in) asks for, keeping its
/// result in the handle.
int Extract(zok_hdri_lights& h, ZOKVisHDRILightParameters& parameters, const std::string& name) {
    h.ClearResult();
    parameters.orientation = h.orientation.value_or(ZOKMathTransformation());
    ZOKVisHDRILightResult result;
    const int32_t code = h.instance->ExtractLights(parameters, result);
    ZOKPixelImage* processed = result.processedImage;
    if (code != 0 || processed == nullptr) {
        if (processed != nullptr) {
            processed->Release();
        }
        return h.Fail(ZOK_HDRI_LIGHTS_ERROR_EXTRACTION,
                      name + ": extraction failed (not a readable image, or larger than " +
                          std::to_string(kLargestSide) + " pixels a side)");
    }
    h.result = std::move(result);
    processed->GetSize(h.width, h.height);
    h.channels = processed->GetChannelCount();
    h.hasResult = true;
    return ZOK_HDRI_LIGHTS_OK;
}

}  // namespace

extern "C" {

int zok_hdri_lights_extract_file(zok_hdri_lights* handle, const char* utf8_path) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        if (utf8_path == nullptr || *utf8_path == '\0') {
            h.ClearResult();
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "no image path given");
        }
        ZOKVisHDRILightParameters parameters = h.parameters;
        parameters.image = nullptr;
        parameters.imagePath = utf8_path;
        return Extract(h, parameters, utf8_path);
    });
}

int zok_hdri_lights_extract_pixels(zok_hdri_lights* handle, const float* pixels, int32_t width,
                                   int32_t height, int32_t channels, size_t row_stride) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        h.ClearResult();
        if (channels != 3 && channels != 4) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "pixels: channels must be 3 or 4, got " + std::to_string(channels));
        }
        if (width < 0 || height < 0 || width > kLargestSide || height > kLargestSide) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "pixels: size " + std::to_string(width) + " x " + std::to_string(height) +
                              " is not between 0 and " + std::to_string(kLargestSide) + " a side");
        }
        const std::size_t rowBytes =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * sizeof(float);
        const std::size_t stride = row_stride == 0 ? rowBytes : row_stride;
        if (stride < rowBytes ||
            !zok_capi::SpannedBytes(static_cast<std::size_t>(height), rowBytes, stride)) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "pixels: row stride " + std::to_string(stride) +
                              " does not fit rows of " + std::to_string(rowBytes) + " bytes");
        }
        if (pixels == nullptr && rowBytes > 0 && height > 0) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "pixels: null buffer");
        }

        // The image is the handle's own copy, row by row from the caller's layout.
        ZOKPixelImage* image = ZOKPixelImage::Create(
            width, height,
            channels == 4 ? ZOKPixelImage::kFormatRGBAFloat : ZOKPixelImage::kFormatRGBFloat);
        if (image == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_MEMORY, "out of memory");
        }
        const auto* source = reinterpret_cast<const unsigned char*>(pixels);
        auto* target = reinterpret_cast<unsigned char*>(image->GetPixelData());
        for (int32_t y = 0; y < height && rowBytes > 0; ++y) {
            std::memcpy(target + static_cast<std::size_t>(y) * rowBytes,
                        source + static_cast<std::size_t>(y) * stride, rowBytes);
        }
        ZOKVisHDRILightParameters parameters = h.parameters;
        parameters.image = image;
        int code = ZOK_HDRI_LIGHTS_OK;
        try {
            code = Extract(h, parameters, "pixels");
        } catch (...) {
            image->Release();
            throw;
        }
        image->Release();  // the instance holds a reference of its own
        return code;
    });
}

}  // extern "C"

// Extraction from a file or from the caller's pixels, with the handle's settings, run as the
// tool runs it (the workflow library).
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "capi/handle.h"
#include "capi/pixel_layout.h"
#include "files/run_errors.h"
#include "files/source_image.h"
#include "platform/ZOKPixelImage.h"
#include "workflow/workflow_errors.h"

using zok_capi::Guarded;

// Turns an image file or a caller's float buffer into an extraction result held by the handle.
// Both routes drop the earlier result, obtain an image that lives for the call, and meet in
// Extract, which runs the workflow and fills the outcome, channel count and warnings before
// marking the result as present. The two pixel entry points differ only in whether a buffer size
// comes along to be checked. Expected failures get their own error codes here, and whatever else
// is thrown is left to Guarded.
static_assert(ZOK_HDRI_LIGHTS_MAX_IMAGE_SIDE == kZOKVisHDRILightMaxImageSide);

namespace {

/// Runs the extraction of `source`, whose pixels were stored with the largest finite value
/// `largestFinite`, keeping its result in the handle.
int Extract(zok_hdri_lights& h, ZOKPixelImage& source, const std::string& name,
            float largestFinite) {
    // The settings check and the run share one try block, so a SettingError from either is
    // reported as an argument error, while an ExtractionError keeps its own code.
    try {
        h.settings.Check();
        zok_workflow::RunOptions options;
        options.name = name;
        options.largestFinite = largestFinite;
        h.outcome = zok_workflow::RunExtraction(*h.instance, source, h.settings, options);
    } catch (const zok_workflow::SettingError& e) {
        h.ClearResult();
        return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, e.what());
    } catch (const zok_workflow::ExtractionError& e) {
        h.ClearResult();
        return h.Fail(ZOK_HDRI_LIGHTS_ERROR_EXTRACTION, e.what());
    }
    // Taken from the processed image rather than from the input; this relies on RunExtraction
    // having set outcome.processed whenever it returns normally.
    h.channels = h.outcome.processed->GetChannelCount();
    for (const std::vector<std::string>& list :
         {h.settings.Warnings(), zok_workflow::WarningTexts(h.outcome.facts.warnings)}) {
        for (const std::string& warning : list) {
            // Appending relies on the entry point's ClearResult having emptied the text; otherwise
            // warnings of earlier runs would pile up. The settings' warnings come first, then the
            // run's, each ended by a newline.
            h.warnings += InCApiWords(warning) + "\n";
        }
    }
    // Set last, so that WithResult refuses access until everything above is in place. If joining
    // the warnings throws, the flag is still false.
    h.hasResult = true;
    return ZOK_HDRI_LIGHTS_OK;
}

/// The pixel extraction, its buffer's size known (checked) or the caller's word for it.
int ExtractPixels(zok_hdri_lights* handle, const float* pixels,
                  std::optional<std::size_t> bufferSize, int32_t width, int32_t height,
                  int32_t channels, size_t row_stride) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        // Cleared before any argument is checked, so even a refused call loses the previous
        // result.
        h.ClearResult();
        if (channels != 3 && channels != 4) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "pixels: channels must be 3 or 4, got " + std::to_string(channels));
        }
        // Checked before the copy, so that a hostile size never allocates.
        if (width < 1 || height < 1 || width > ZOK_HDRI_LIGHTS_MAX_IMAGE_SIDE ||
            height > ZOK_HDRI_LIGHTS_MAX_IMAGE_SIDE) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "pixels: size " + std::to_string(width) + " x " + std::to_string(height) +
                              " is not between 1 and " +
                              std::to_string(ZOK_HDRI_LIGHTS_MAX_IMAGE_SIDE) + " a side");
        }
        // Both factors are widened before multiplying, so the product is not computed in 32 bits.
        // A width of 4 with 3 channels gives 4 * 3 * 4 = 48 bytes.
        const std::size_t rowBytes =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * sizeof(float);
        // A stride of 0 stands for rows packed without padding.
        const std::size_t stride = row_stride == 0 ? rowBytes : row_stride;
        // For 2 rows of 48 bytes that start 64 bytes apart this is 1 * 64 + 48 = 112 bytes.
        const std::optional<std::size_t> spanned =
            zok_capi::SpannedBytes(static_cast<std::size_t>(height), rowBytes, stride);
        // SpannedBytes does not refuse a stride shorter than a row, so that is tested here: 40
        // bytes for 48-byte rows fails, even for a single row.
        if (stride < rowBytes || !spanned) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "pixels: row stride " + std::to_string(stride) +
                              " does not fit rows of " + std::to_string(rowBytes) + " bytes");
        }
        if (pixels == nullptr) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "pixels: null buffer");
        }
        // A buffer of exactly the spanned size passes, since no padding is read after the last
        // row.
        if (bufferSize && *bufferSize < *spanned) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT,
                          "pixels: " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels of " + std::to_string(channels) + " channels, rows " +
                              std::to_string(stride) + " bytes apart, need " +
                              std::to_string(*spanned) + " bytes; the buffer has " +
                              std::to_string(*bufferSize));
        }

        // The run's memory is checked before the copy and the extraction allocate it.
        try {
            hdri_lights::RequireMemoryFor(
                "pixels", static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
        } catch (const hdri_lights::NotEnoughMemory& e) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_MEMORY, e.what());
        }
        // The image is the handle's own copy, row by row from the caller's layout.
        zok_workflow::ImageHandle image(ZOKPixelImage::Create(
            width, height,
            channels == 4 ? ZOKPixelImage::kFormatRGBAFloat : ZOKPixelImage::kFormatRGBFloat));
        if (!image) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_MEMORY, "out of memory");
        }
        // Offsets are counted in bytes because the caller's stride need not be a multiple of
        // sizeof(float).
        const auto* source = reinterpret_cast<const unsigned char*>(pixels);
        auto* target = reinterpret_cast<unsigned char*>(image->GetPixelData());
        // The copy closes the gaps between rows: with 48-byte rows 64 bytes apart, row 1 is read
        // at byte 64 and written at byte 48.
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(target + static_cast<std::size_t>(y) * rowBytes,
                        source + static_cast<std::size_t>(y) * stride, rowBytes);
        }
        // The caller hands over 32-bit floats, so the largest finite stored value is that of float
        // itself.
        return Extract(h, *image.get(), "pixels", std::numeric_limits<float>::max());
    });
}

}  // namespace

extern "C" {

int zok_hdri_lights_extract_file(zok_hdri_lights* handle, const char* utf8_path) {
    return Guarded(handle, [&](zok_hdri_lights& h) {
        h.ClearResult();
        if (utf8_path == nullptr || *utf8_path == '\0') {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_ARGUMENT, "no image path given");
        }
        // Read as the tool reads its input, with its messages and the stored type's largest
        // finite value, which --repair-non-finite puts for +inf (65504 for half floats).
        const std::string path(utf8_path);
        // Declared outside the try block because Extract borrows the image by reference, so its
        // owner must outlive the loading step.
        hdri_lights::SourceImage source;
        try {
            source = hdri_lights::LoadSourceImage(path);
        } catch (const hdri_lights::UsageError& e) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_READ, e.what());
        } catch (const hdri_lights::NotEnoughMemory& e) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_MEMORY, e.what());
        } catch (const hdri_lights::RunError& e) {
            return h.Fail(ZOK_HDRI_LIGHTS_ERROR_READ, e.what());
        }
        return Extract(h, *source.image.get(), path, source.facts.largestFinite);
    });
}

// Without a size nothing can be compared with the spanned bytes, so the caller must guarantee that
// the buffer reaches (height - 1) * stride plus one row.
int zok_hdri_lights_extract_pixels(zok_hdri_lights* handle, const float* pixels, int32_t width,
                                   int32_t height, int32_t channels, size_t row_stride) {
    return ExtractPixels(handle, pixels, std::nullopt, width, height, channels, row_stride);
}

// The size becomes a filled optional whatever its value, so 0 is checked as an empty buffer and
// not taken as unknown.
int zok_hdri_lights_extract_buffer(zok_hdri_lights* handle, const float* pixels, size_t buffer_size,
                                   int32_t width, int32_t height, int32_t channels,
                                   size_t row_stride) {
    return ExtractPixels(handle, pixels, buffer_size, width, height, channels, row_stride);
}

}  // extern "C"

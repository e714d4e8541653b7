// The image files the tool writes: the processed image (Radiance HDR, OpenEXR with a chosen
// pixel type and compression, carrying the input's attributes, or PFM) and the preview PNG.
// `extract` and `batch` share the options that shape them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <ImfCompression.h>

#include "files/output_options.h"
#include "files/source_image.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"

namespace hdri_lights {

/// --pixel-type, --compression and --preview-width.
std::vector<OutputOption> ImageOutputOptionRows();

/// How processed images and previews are written.
struct ImageOutputFormat {
    bool half = false;  ///< OpenEXR pixels as half floats, each rounded once from the result
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    int32_t previewWidth = 2048;  ///< never more than the input's width
};

/// The format the options ask for. Throws UsageError for a value it does not know.
ImageOutputFormat ReadImageOutputOptions(const OptionTexts& given);

/// Whether the pixel type `text` ("half" or "float", any case) is half. Throws UsageError
/// naming `option` (the front's spelling: "--pixel-type", "pixel_type") for another.
bool ReadHalfPixels(const std::string& option, const std::string& text);

/// The OpenEXR compression `text` names (none, zip, piz, dwaa or dwab). Throws UsageError
/// naming `option` for another.
Imf::Compression ReadCompression(const std::string& option, const std::string& text);

enum class ProcessedFormat { Hdr, Exr, Pfm };

/// The format a processed image's file name asks for (by its extension, any case), if any.
std::optional<ProcessedFormat> ProcessedFormatOf(const std::string& path);

/// What an OpenEXR output records of the run that wrote it; none when `tool` is empty.
struct OutputRecord {
    std::string tool;      ///< "hdri-lights 1.0.0"
    std::string settings;  ///< the settings record (JSON)
    std::string source;    ///< the input as given
};

/// Throws RunError when `processed` cannot be written as asked: with half floats, a finite
/// value beyond the half range (65504) would become infinite; the message ends "use
/// `floatPixels`", the front's way to ask for float pixels.
void CheckProcessedImage(const std::string& path, const ZOKPixelImage& processed,
                         ProcessedFormat format, const ImageOutputFormat& how,
                         const std::string& floatPixels = "--pixel-type float");

/// What writing `processed` as `format` loses without an error, as a warning ("" when
/// nothing): Radiance RGBE holds no negative value, and writes 0 for each.
std::string ProcessedImageLoss(const std::string& path, const ZOKPixelImage& processed,
                               ProcessedFormat format);

/// Writes `processed` to `path` without ever leaving a partial file: an OpenEXR file with
/// the input's header attributes that still hold (not its data window, channels or
/// compression) and the run's record; HDR and PFM as the image library writes them. Throws
/// RunError with the system's reason.
void WriteProcessedImage(const std::string& path, const ZOKPixelImage& processed,
                         ProcessedFormat format, const ImageOutputFormat& how,
                         const SourceFacts& source, const OutputRecord& record);

/// Writes the preview PNG of an extraction at `how.previewWidth` (at most the source's
/// width), drawn from downscaled copies of the images.
void WritePreview(const std::string& path, const ZOKPixelImage& source,
                  const ZOKPixelImage& processed, const ZOKPixelImage& allAreasRemoved,
                  const std::vector<ZOKVisHDRILight>& lights,
                  const std::vector<zok::scene::LightQuantities>& quantities,
                  const ImageOutputFormat& how);

}  // namespace hdri_lights

/*
 * Writes the processed image and the preview PNG, and reads the options that shape them. Option
 * texts become an ImageOutputFormat, and the file's extension selects the ProcessedFormat.
 * CheckProcessedImage and ProcessedImageLoss scan the pixels for values the format cannot hold;
 * WriteProcessedImage runs neither, so a caller that wants the refusal or the warning calls them
 * before it. OpenEXR output goes to a temporary file that is then renamed into place, while HDR
 * and PFM go through the image library.
 */
#include "files/image_outputs.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <ImfStringAttribute.h>
#include <half.h>

#include "files/durable_rename.h"
#include "files/exr_names.h"
#include "files/output_files.h"
#include "files/preview_renderer.h"
#include "files/run_errors.h"
#include "files/utf8_paths.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

namespace {

namespace fs = std::filesystem;

// Largest finite half, used only as the range shown in the error message. The test uses
// kHalfOverflow, so 65510 is let through and rounds to 65504.
constexpr float kHalfLargest = 65504.0f;
// Rounding to half gives infinity from here up: the midpoint between 65504 and 65536.
constexpr float kHalfOverflow = 65520.0f;

// Attributes that describe the input's layout or encoding (the output has its own), and the
// thumbnail, which shows the source with the lights the processed image no longer has.
constexpr const char* kAttributesNotCarried[] = {
    "channels", "compression", "dataWindow", "displayWindow", "lineOrder", "tiles",
    "type",     "name",        "version",    "chunkCount",    "preview",
};

// The comparison is exact, case included, as attribute names in the header are.
bool IsNotCarried(const char* name) {
    for (const char* notCarried : kAttributesNotCarried) {
        if (std::strcmp(name, notCarried) == 0) {
            return true;
        }
    }
    return false;
}

// Each factor is widened before multiplying: 40000 x 20000 pixels of 4 channels make 3.2 billion
// values, more than an int32_t holds.
std::size_t ValueCount(const ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(image.GetChannelCount());
}

// Writes directly to temporary and throws on failure; removing the leftover and renaming the
// finished file are left to WriteProcessedImage.
void WriteExr(const std::string& temporary, const ZOKPixelImage& processed,
              const ImageOutputFormat& how, const SourceFacts& source, const OutputRecord& record) {
    int32_t width = 0;
    int32_t height = 0;
    processed.GetSize(width, height);
    const int32_t channels = processed.GetChannelCount();
    Imf::Header header(width, height);
    if (source.exrHeader) {
        for (Imf::Header::ConstIterator it = source.exrHeader->begin();
             it != source.exrHeader->end(); ++it) {
            if (!IsNotCarried(it.name())) {
                header.insert(it.name(), it.attribute());
            }
        }
    }
    // Set after the input's attributes are copied, as is the run's record below: insert replaces a
    // string attribute of the same name, so a record carried over from an earlier run gives way to
    // this one.
    header.compression() = how.compression;
    if (!record.tool.empty()) {
        header.insert("hdriLightsTool", Imf::StringAttribute(record.tool));
        header.insert("hdriLightsSettings", Imf::StringAttribute(record.settings));
        header.insert("hdriLightsSource", Imf::StringAttribute(record.source));
    }

    // The image's channels are taken in this order, and there may be at most four of them.
    static constexpr const char* kNames[] = {"R", "G", "B", "A"};
    const Imf::PixelType type = how.half ? Imf::HALF : Imf::FLOAT;
    for (int32_t k = 0; k < channels; ++k) {
        header.channels().insert(kNames[k], Imf::Channel(type));
    }
    const float* pixels = processed.GetPixelData();
    // Declared outside the if because the frame buffer keeps only pointers into it; it must live
    // until writePixels has returned.
    std::vector<half> halves;
    if (how.half) {
        halves.resize(ValueCount(processed));
        for (std::size_t i = 0; i < halves.size(); ++i) {
            halves[i] = half(pixels[i]);
        }
    }
    const std::size_t valueSize = how.half ? sizeof(half) : sizeof(float);
    // Imf::Slice takes a non-const pointer for reading and writing alike; an output file only
    // reads through it, so the image is not changed.
    char* base = how.half ? reinterpret_cast<char*>(halves.data())
                          : const_cast<char*>(reinterpret_cast<const char*>(pixels));
    Imf::FrameBuffer frame;
    // The pixels are interleaved, so each channel is a slice into the same block. For RGB floats
    // 100 pixels wide, xStride is 12 bytes, a row is 1200 bytes and G starts 4 bytes in.
    const std::size_t xStride = valueSize * static_cast<std::size_t>(channels);
    for (int32_t k = 0; k < channels; ++k) {
        frame.insert(kNames[k], Imf::Slice(type, base + valueSize * static_cast<std::size_t>(k),
                                           xStride, xStride * static_cast<std::size_t>(width)));
    }

    std::ofstream stream(PathFromUtf8(temporary), std::ios::binary | std::ios::trunc);
    if (!stream) {
        throw std::runtime_error(std::strerror(errno));
    }
    {
        // The inner scope destroys the OutputFile before the stream is closed: its destructor
        // still goes back to fill in the table of line offsets.
        Imf::StdOFStream exrStream(stream, temporary.c_str());
        Imf::OutputFile file(exrStream, header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
    }
    // Closing flushes what is still buffered, so a full disk may show only here. Without the check
    // after it, a short file would be renamed into place.
    stream.close();
    if (!stream) {
        throw std::runtime_error("write failed");
    }
}

}  // namespace

// The names, without dashes, are the keys ReadImageOutputOptions looks up, and the defaults in the
// texts repeat the initialisers of ImageOutputFormat; change them together.
std::vector<OutputOption> ImageOutputOptionRows() {
    return {{"pixel-type", "half|float",
             "Pixel type of an OpenEXR processed image: float (the exact result) or half "
             "(the result rounded once) (default float)"},
            {"compression", "NAME",
             "Compression of an OpenEXR processed image: none, zip, piz, or the lossy dwaa "
             "or dwab, for float pixels too (default zip)"},
            {"preview-width", "N",
             "Width of the preview in pixels, at most the input's (default 2048)"}};
}

bool ReadHalfPixels(const std::string& option, const std::string& text) {
    const std::string type = zok_workflow::Lower(text);
    if (type != "half" && type != "float") {
        throw UsageError(option + ": unknown pixel type '" + text + "' (expected half or float)");
    }
    return type == "half";
}

Imf::Compression ReadCompression(const std::string& option, const std::string& text) {
    const std::optional<Imf::Compression> compression = CompressionNamed(text);
    // An unknown name gives an empty optional, which equals none of these values. The one test
    // thus refuses both unknown names and ones CompressionNamed knows but the tool does not offer,
    // such as "rle", and the dereference below has a value.
    const bool offered =
        compression == Imf::NO_COMPRESSION || compression == Imf::ZIP_COMPRESSION ||
        compression == Imf::PIZ_COMPRESSION || compression == Imf::DWAA_COMPRESSION ||
        compression == Imf::DWAB_COMPRESSION;
    if (!offered) {
        throw UsageError(option + ": unknown compression '" + text +
                         "' (expected none, zip, piz, dwaa or dwab)");
    }
    return *compression;
}

ImageOutputFormat ReadImageOutputOptions(const OptionTexts& given) {
    ImageOutputFormat how;
    // Null for an option that was not given, so that the field keeps its default.
    const auto text = [&given](const char* name) -> const std::string* {
        const auto found = given.find(name);
        return found == given.end() ? nullptr : &found->second;
    };
    if (const std::string* pixelType = text("pixel-type")) {
        how.half = ReadHalfPixels("--pixel-type", *pixelType);
    }
    if (const std::string* compression = text("compression")) {
        how.compression = ReadCompression("--compression", *compression);
    }
    if (const std::string* width = text("preview-width")) {
        try {
            how.previewWidth = zok_workflow::ReadInt("--preview-width", *width);
        } catch (const zok_workflow::SettingError& e) {
            throw UsageError(e.what());
        }
        // Only the lower bound is checked here, as the input's width is not known yet;
        // WritePreview applies the upper one.
        if (how.previewWidth < 16) {
            throw UsageError("--preview-width: must be at least 16, got " + *width);
        }
    }
    return how;
}

std::optional<ProcessedFormat> ProcessedFormatOf(const std::string& path) {
    const std::string extension = LowerExtension(path);
    if (extension == ".hdr") {
        return ProcessedFormat::Hdr;
    }
    if (extension == ".exr") {
        return ProcessedFormat::Exr;
    }
    if (extension == ".pfm") {
        return ProcessedFormat::Pfm;
    }
    return std::nullopt;
}

void CheckProcessedImage(const std::string& path, const ZOKPixelImage& processed,
                         ProcessedFormat format, const ImageOutputFormat& how,
                         const std::string& floatPixels) {
    if (format != ProcessedFormat::Exr || !how.half) {
        return;
    }
    const float* pixels = processed.GetPixelData();
    const std::size_t count = ValueCount(processed);
    std::size_t nBeyond = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Values that are already infinite or NaN are not counted, since rounding does not cause
        // them. The magnitude is compared, so -70000 counts as well as 70000.
        nBeyond += std::isfinite(pixels[i]) && std::fabs(pixels[i]) >= kHalfOverflow ? 1 : 0;
    }
    if (nBeyond > 0) {
        throw RunError(path + ": " + std::to_string(nBeyond) + " value" +
                       (nBeyond == 1 ? " is" : "s are") + " beyond the half-float range (" +
                       zok_workflow::ShortestText(kHalfLargest) +
                       ") and would become infinite; use " + floatPixels);
    }
}

std::string ProcessedImageLoss(const std::string& path, const ZOKPixelImage& processed,
                               ProcessedFormat format) {
    if (format != ProcessedFormat::Hdr) {
        return {};
    }
    const float* pixels = processed.GetPixelData();
    const std::size_t count = ValueCount(processed);
    std::size_t nNegative = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // NaN and -0.0 both compare false here and are not counted.
        nNegative += pixels[i] < 0.0f ? 1 : 0;
    }
    if (nNegative == 0) {
        return {};
    }
    return path + ": " + std::to_string(nNegative) + " negative value" +
           (nNegative == 1 ? "" : "s") +
           " written as 0: Radiance RGBE holds no negative value (.exr and .pfm keep them)";
}

void WriteProcessedImage(const std::string& path, const ZOKPixelImage& processed,
                         ProcessedFormat format, const ImageOutputFormat& how,
                         const SourceFacts& source, const OutputRecord& record) {
    RequireReplaceable(path);
    // A named object, so it lasts until the function is left, by return or by exception.
    const WriteInProgress inProgress(path);
    if (format != ProcessedFormat::Exr) {
        // Cleared so that a nonzero value after the failed write is not left over from some
        // earlier call; if it is still 0, the message falls back to "write failed".
        errno = 0;
        const char* name = format == ProcessedFormat::Hdr ? "HDR" : "PFM";
        if (processed.WriteToFile(ZOKString(name), ZOKString(path.c_str())) != 0) {
            throw RunError(path + ": cannot write the file (" +
                           (errno != 0 ? std::strerror(errno) : "write failed") + ")");
        }
        return;
    }
    const std::string temporary = TemporaryPathBeside(path);
    std::string reason;
    // Failures come in two forms, exceptions from WriteExr and an error code from RenameDurably;
    // both end up in reason and share the clean-up below.
    try {
        WriteExr(temporary, processed, how, source, record);
        std::error_code error;
        RenameDurably(PathFromUtf8(temporary), PathFromUtf8(path), error);
        if (!error) {
            return;
        }
        reason = error.message();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    std::error_code ignored;
    // The removal's own error is dropped so that the message keeps the first reason. If the rename
    // succeeded and only the folder's sync failed, no temporary is left and this does nothing.
    fs::remove(temporary, ignored);
    throw RunError(path + ": cannot write the file (" + reason + ")");
}

void WritePreview(const std::string& path, const ZOKPixelImage& source,
                  const ZOKPixelImage& processed, const ZOKPixelImage& allAreasRemoved,
                  const std::vector<ZOKVisHDRILight>& lights,
                  const std::vector<zok::scene::LightQuantities>& quantities,
                  const ImageOutputFormat& how) {
    int32_t width = 0;
    int32_t height = 0;
    source.GetSize(width, height);
    PreviewInput preview;
    preview.lights = &lights;
    preview.quantities = &quantities;
    // Owns the reduced copies, while preview holds plain pointers to them; it therefore stays in
    // scope until RenderPreviewPng has returned.
    ImageHandle small[3];
    if (how.previewWidth < width && width > 0) {
        // Box-filtered copies: an area's block differs from the source's wherever the area has
        // a pixel, so outlines survive the reduction.
        const int32_t smallWidth = how.previewWidth;
        // Keeps the source's proportions: 8192 x 4096 at width 2048 gives height 1024. Computing
        // in double avoids integer overflow, and the minimum of 1 covers very flat images, where
        // 5000 x 1 would round to height 0.
        const int32_t smallHeight = std::max<int32_t>(
            1, static_cast<int32_t>(std::lround(static_cast<double>(height) * smallWidth / width)));
        // All three are resized to the size derived from the source, so their pixels line up in
        // the preview.
        const ZOKPixelImage* full[3] = {&source, &processed, &allAreasRemoved};
        for (int i = 0; i < 3; ++i) {
            small[i] = ImageHandle(full[i]->CreateResized(smallWidth, smallHeight, 1));
            if (!small[i]) {
                throw RunError(path + ": out of memory for the preview");
            }
        }
        preview.source = small[0].get();
        preview.processed = small[1].get();
        preview.allRegionsRemoved = small[2].get();
    } else {
        preview.source = &source;
        preview.processed = &processed;
        preview.allRegionsRemoved = &allAreasRemoved;
    }
    // The whole PNG is rendered in memory before the write begins, so an exception while drawing
    // leaves an existing file at path as it was.
    WriteFileAtomically(path, RenderPreviewPng(preview));
}

}  // namespace hdri_lights

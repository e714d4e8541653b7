// Radiance RGBE through stb_image and stb_image_write, compiled privately into this file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/image_codecs.h"

// Our own copy of the codecs: static, so that a host's copy of stb never meets ours.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 65535
#include "stb_image.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace zok_platform {
namespace {

// Reading

/// stb reads through these callbacks. It does not notice the end of its input: it reads
/// zeros from then on, and a run-length count of 0 makes no progress, so a truncated or
/// corrupt file would keep it looping for ever. Past the end it is fed line feeds instead: in
/// the header they end the header, in the pixels every one is a count of 10 and moves the
/// decoder on. The image is dropped afterwards anyway.
struct RgbeSource {
    std::FILE* file;
    bool readPastEnd = false;
    bool failed = false;
};

int ReadBytes(void* user, char* data, int size) {
    auto* source = static_cast<RgbeSource*>(user);
    if (size <= 0) {
        return 0;
    }
    if (!source->readPastEnd) {
        const std::size_t count = std::fread(data, 1, static_cast<std::size_t>(size), source->file);
        if (count > 0) {
            return static_cast<int>(count);
        }
        source->readPastEnd = true;
        source->failed = std::ferror(source->file) != 0;
    }
    std::memset(data, '\n', static_cast<std::size_t>(size));
    return size;
}

void SkipBytes(void* user, int n) {
    auto* source = static_cast<RgbeSource*>(user);
    if (std::fseek(source->file, n, SEEK_CUR) != 0) {
        source->failed = true;
    }
}

int AtEnd(void* user) {
    auto* source = static_cast<RgbeSource*>(user);
    return source->readPastEnd || std::feof(source->file) != 0;
}

const stbi_io_callbacks kCallbacks = {&ReadBytes, &SkipBytes, &AtEnd};

/// Fewest bytes of pixel data that width x height pixels can take: with run-length coding
/// (widths 8 … 32767) a scanline has a 4-byte header and, per component, at least one 2-byte
/// run per 127 pixels; without, 4 bytes per pixel.
uint64_t FewestPixelBytes(int64_t width, int64_t height) {
    const bool runLength = width >= 8 && width < 32768;
    const int64_t scanline = runLength ? 4 + 4 * 2 * ((width + 126) / 127) : 4 * width;
    return static_cast<uint64_t>(scanline) * static_cast<uint64_t>(height);
}

// Writing

struct RgbeSink {
    std::FILE* file;
    bool failed = false;
};

void WriteBytes(void* context, void* data, int size) {
    auto* sink = static_cast<RgbeSink*>(context);
    if (!sink->failed && size > 0 &&
        std::fwrite(data, 1, static_cast<std::size_t>(size), sink->file) !=
            static_cast<std::size_t>(size)) {
        sink->failed = true;
    }
}

/// The largest value RGBE holds: mantissa 255 with the largest exponent.
constexpr float kLargestRgbe = 255.0f / 256.0f * 0x1p127f;

/// RGBE holds non-negative finite values only; stb wraps anything else into garbage bytes
/// (a negative channel, a NaN, an infinity, or a value of 2^127 and above, whose exponent
/// overflows). Those become 0 or the largest value, the nearest the format can hold.
float Representable(float value) {
    if (!(value > 0.0f)) {
        return 0.0f;
    }
    return std::min(value, kLargestRgbe);
}

}  // namespace

bool ReadRgbe(InputFileHandle& file, DecodedImage& image) {
    // Size first: stb allocates the whole image before it reads a pixel.
    RgbeSource probe{file.get()};
    int width = 0;
    int height = 0;
    int components = 0;
    if (stbi_info_from_callbacks(&kCallbacks, &probe, &width, &height, &components) == 0 ||
        !IsAcceptedFileSize(width, height) || file.size() < FewestPixelBytes(width, height)) {
        return false;
    }

    if (!file.Seek(0)) {
        return false;
    }
    RgbeSource source{file.get()};
    int loadedWidth = 0;
    int loadedHeight = 0;
    float* loaded = stbi_loadf_from_callbacks(&kCallbacks, &source, &loadedWidth, &loadedHeight,
                                              &components, 3);
    if (loaded == nullptr) {
        return false;
    }
    const bool complete =
        !source.readPastEnd && !source.failed && loadedWidth == width && loadedHeight == height;
    PixelBuffer pixels;
    if (complete) {
        pixels = PixelBuffer(PixelFloatCount(width, height, 3), false);
        if (pixels.size() != 0) {
            std::memcpy(pixels.data(), loaded, pixels.size() * sizeof(float));
        }
    }
    stbi_image_free(loaded);
    if (pixels.size() == 0) {
        return false;
    }
    image.width = width;
    image.height = height;
    image.format = 10;
    image.pixels = std::move(pixels);
    return true;
}

bool WriteRgbe(std::FILE* file, const PixelView& image) {
    // stb's whole-image entry point indexes the image in int (wrong beyond 2^31 floats) and
    // takes the values as they are; its scanline encoder is fed one clamped row at a time.
    // That encoder still indexes a row's four byte planes in int.
    if (image.width > std::numeric_limits<int>::max() / 4) {
        return false;
    }
    try {
        RgbeSink sink{file};
        stbi__write_context context{};
        stbi__start_write_callbacks(&context, &WriteBytes, &sink);

        char header[96];
        const int headerBytes = std::snprintf(header, sizeof header,
                                              "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n",
                                              image.height, image.width);
        WriteBytes(&sink, header, headerBytes);

        std::vector<float> row(static_cast<std::size_t>(image.width) * 3);
        std::vector<unsigned char> scratch(static_cast<std::size_t>(image.width) * 4);
        for (int32_t y = 0; y < image.height && !sink.failed; ++y) {
            const float* in = image.Row(y);
            for (int32_t x = 0; x < image.width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    row[static_cast<std::size_t>(x) * 3 + k] =
                        Representable(in[static_cast<std::size_t>(x) * image.channels + k]);
                }
            }
            stbiw__write_hdr_scanline(&context, image.width, 3, scratch.data(), row.data());
        }
        return !sink.failed;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zok_platform

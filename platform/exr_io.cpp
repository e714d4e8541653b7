// OpenEXR through the OpenEXR library: the data window of the first part; half, float or uint
// channels R, G, B and optionally A; a luminance-only Y file as grey; luminance/chroma files
// (Y, RY, BY) converted by OpenEXR's RGBA interface. Written as 32-bit float, ZIP-compressed.
//
// The headers are walked first (exr_header_walk.cpp), so that OpenEXR allocates nothing a
// file cannot hold. Everything OpenEXR throws ends here as a failed read or write.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfVersion.h>

#include "platform/exr_header_walk.h"
#include "platform/image_codecs.h"

namespace zok_platform {
namespace {

// Streams over our own files

class FileInputStream final : public Imf::IStream {
public:
    FileInputStream(InputFileHandle& file, const char* name) : Imf::IStream(name), file_(file) {}

    bool read(char c[], int n) override {
        if (n < 0 || !file_.ReadExactly(c, static_cast<std::size_t>(n))) {
            throw Iex::InputExc("Unexpected end of file.");
        }
        position_ += static_cast<uint64_t>(n);
        return position_ < file_.size();
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t pos) override {
        if (!file_.Seek(pos)) {
            throw Iex::InputExc("Cannot seek in file.");
        }
        position_ = pos;
    }
    void clear() override { std::clearerr(file_.get()); }

private:
    InputFileHandle& file_;
    uint64_t position_ = 0;
};

class FileOutputStream final : public Imf::OStream {
public:
    FileOutputStream(std::FILE* file, const char* name) : Imf::OStream(name), file_(file) {}

    void write(const char c[], int n) override {
        if (n < 0 ||
            std::fwrite(c, 1, static_cast<std::size_t>(n), file_) != static_cast<std::size_t>(n)) {
            failed_ = true;
            throw Iex::IoExc("Cannot write to file.");
        }
        position_ += static_cast<uint64_t>(n);
    }
    uint64_t tellp() override { return position_; }
    void seekp(uint64_t pos) override {
#if defined(_WIN32)
        const bool moved = _fseeki64(file_, static_cast<int64_t>(pos), SEEK_SET) == 0;
#else
        const bool moved = fseeko(file_, static_cast<off_t>(pos), SEEK_SET) == 0;
#endif
        if (!moved) {
            failed_ = true;
            throw Iex::IoExc("Cannot seek in file.");
        }
        position_ = pos;
    }

    /// True once a write or a seek failed, also one that OpenEXR's destructors swallowed.
    bool failed() const {
        return failed_;
    }

private:
    std::FILE* file_;
    uint64_t position_ = 0;
    bool failed_ = false;
};

/// The open file as the header walk's source.
class FileBytes final : public ByteSource {
public:
    explicit FileBytes(InputFileHandle& file) : file_(file) {}

    uint64_t Size() const override { return file_.size(); }
    bool Seek(uint64_t offset) override { return file_.Seek(offset); }
    bool ReadExactly(void* buffer, std::size_t count) override {
        return file_.ReadExactly(buffer, count);
    }

private:
    InputFileHandle& file_;
};

// Reading the pixels

/// Output bytes any file may claim; beyond them a compressed file must be at least
/// 1/kMaxExpansion of what it claims. Real images compress a few times, not thousands.
constexpr uint64_t kAlwaysAllowedBytes = uint64_t{256} << 20;
constexpr uint64_t kMaxExpansion = 4096;

bool FileCanHold(uint64_t fileSize, int32_t compression, uint64_t outputBytes,
                 uint64_t uncompressedBytes) {
    if (compression == Imf::NO_COMPRESSION) {
        return fileSize >= uncompressedBytes;
    }
    return outputBytes <= kAlwaysAllowedBytes || outputBytes / kMaxExpansion <= fileSize;
}

std::size_t ChannelBytes(Imf::PixelType type) {
    return type == Imf::HALF ? 2 : 4;
}

/// Reads Y, RY, BY files through OpenEXR's RGBA interface, a strip of rows at a time.
bool ReadLuminanceChroma(InputFileHandle& file, FileInputStream& stream, int32_t compression,
                         DecodedImage& image) {
    stream.seekg(0);
    Imf::RgbaInputFile input(stream);
    const Imath::Box2i window = input.dataWindow();
    const int64_t width = int64_t{window.max.x} - window.min.x + 1;
    const int64_t height = int64_t{window.max.y} - window.min.y + 1;
    if (!IsAcceptedFileSize(width, height) || !input.isComplete()) {
        return false;
    }
    const int32_t channels = (input.channels() & Imf::WRITE_A) != 0 ? 4 : 3;
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    const std::size_t count = PixelFloatCount(w, h, channels);
    // At the least a half Y for every pixel.
    const uint64_t leastFileBytes = static_cast<uint64_t>(width * height) * 2;
    if (!FileCanHold(file.size(), compression, count * sizeof(float), leastFileBytes)) {
        return false;
    }
    PixelBuffer pixels(count, false);
    if (pixels.size() == 0) {
        return false;
    }

    constexpr int64_t kStripRows = 16;
    std::vector<Imf::Rgba> strip(static_cast<std::size_t>(width * kStripRows));
    for (int64_t first = 0; first < height; first += kStripRows) {
        const int64_t rows = std::min(kStripRows, height - first);
        // OpenEXR finds pixel (x, y) of the data window at base + x + y * width; the strip
        // holds rows first … first + rows − 1.
        const int64_t originOffset = (int64_t{window.min.y} + first) * width + window.min.x;
        const auto base = reinterpret_cast<Imf::Rgba*>(
            reinterpret_cast<std::uintptr_t>(strip.data()) -
            static_cast<std::uintptr_t>(originOffset) * sizeof(Imf::Rgba));
        input.setFrameBuffer(base, 1, static_cast<std::size_t>(width));
        input.readPixels(static_cast<int>(window.min.y + first),
                         static_cast<int>(window.min.y + first + rows - 1));
        float* out = pixels.data() + PixelFloatCount(w, static_cast<int32_t>(first), channels);
        for (std::size_t i = 0; i < static_cast<std::size_t>(rows * width); ++i) {
            const Imf::Rgba& in = strip[i];
            out[0] = in.r;
            out[1] = in.g;
            out[2] = in.b;
            if (channels == 4) {
                out[3] = in.a;
            }
            out += channels;
        }
    }
    image.width = w;
    image.height = h;
    image.format = channels == 4 ? 11 : 10;
    image.pixels = std::move(pixels);
    return true;
}

bool ReadExrPixels(InputFileHandle& file, const char* path, DecodedImage& image) {
    FileBytes bytes(file);
    if (!ExrHeadersFit(bytes) || !file.Seek(0)) {
        return false;
    }
    FileInputStream stream(file, path);
    int32_t compression = Imf::NO_COMPRESSION;
    {
        Imf::InputFile input(stream);
        const Imf::Header& header = input.header();
        compression = static_cast<int32_t>(header.compression());
        const Imath::Box2i window = header.dataWindow();
        const int64_t width = int64_t{window.max.x} - window.min.x + 1;
        const int64_t height = int64_t{window.max.y} - window.min.y + 1;
        if (!IsAcceptedFileSize(width, height) || !input.isComplete()) {
            return false;
        }

        // Which channels become red, green and blue
        const Imf::ChannelList& list = header.channels();
        const auto find = [&](const char* name) { return list.findChannel(name); };
        const bool rgb = find("R") != nullptr && find("G") != nullptr && find("B") != nullptr;
        const bool chroma = find("RY") != nullptr || find("BY") != nullptr;
        if (!rgb && chroma) {
            // Left to the RGBA interface, which converts luminance/chroma to RGB.
        } else {
            std::vector<const char*> colourNames;
            if (rgb) {
                colourNames = {"R", "G", "B"};
            } else if (find("Y") != nullptr) {
                colourNames = {"Y"};
            } else {
                return false;
            }
            const bool alpha = find("A") != nullptr;
            std::vector<const char*> readNames = colourNames;
            if (alpha) {
                readNames.push_back("A");
            }
            std::size_t fileBytesPerPixel = 0;
            for (const char* name : readNames) {
                const Imf::Channel* channel = find(name);
                if (channel->xSampling != 1 || channel->ySampling != 1) {
                    return false;
                }
                fileBytesPerPixel += ChannelBytes(channel->type);
            }

            const int32_t channels = alpha ? 4 : 3;
            const auto w = static_cast<int32_t>(width);
            const auto h = static_cast<int32_t>(height);
            const std::size_t count = PixelFloatCount(w, h, channels);
            const uint64_t pixelsInWindow = static_cast<uint64_t>(width * height);
            if (!FileCanHold(file.size(), compression, count * sizeof(float),
                             pixelsInWindow * fileBytesPerPixel)) {
                return false;
            }
            PixelBuffer pixels(count, false);
            if (pixels.size() == 0) {
                return false;
            }

            // OpenEXR converts half and uint to float as it reads.
            const std::size_t xStride = static_cast<std::size_t>(channels) * sizeof(float);
            const std::size_t yStride = xStride * static_cast<std::size_t>(width);
            const auto slice = [&](int32_t k) {
                return Imf::Slice::Make(Imf::FLOAT, pixels.data() + k, window.min, width, height,
                                        xStride, yStride);
            };
            Imf::FrameBuffer frameBuffer;
            for (std::size_t k = 0; k < colourNames.size(); ++k) {
                frameBuffer.insert(colourNames[k], slice(static_cast<int32_t>(k)));
            }
            if (alpha) {
                frameBuffer.insert("A", slice(3));
            }
            input.setFrameBuffer(frameBuffer);
            input.readPixels(window.min.y, window.max.y);

            if (!rgb) {
                // Grey: Y went into red; green and blue repeat it.
                float* out = pixels.data();
                for (uint64_t i = 0; i < pixelsInWindow; ++i, out += channels) {
                    out[1] = out[0];
                    out[2] = out[0];
                }
            }
            image.width = w;
            image.height = h;
            image.format = alpha ? 11 : 10;
            image.pixels = std::move(pixels);
            return true;
        }
    }
    return ReadLuminanceChroma(file, stream, compression, image);
}

}  // namespace

bool ReadExr(InputFileHandle& file, const char* path, DecodedImage& image) {
    try {
        return ReadExrPixels(file, path, image);
    } catch (...) {
        // Iex exceptions for corrupt data, std::bad_alloc, and whatever else OpenEXR raises.
        return false;
    }
}

bool WriteExr(std::FILE* file, const char* path, const PixelView& image) {
    static const char* const kNames[] = {"R", "G", "B", "A"};
    try {
        FileOutputStream stream(file, path);
        {
            Imf::Header header(image.width, image.height);
            header.compression() = Imf::ZIP_COMPRESSION;
            for (int32_t k = 0; k < image.channels; ++k) {
                header.channels().insert(kNames[k], Imf::Channel(Imf::FLOAT));
            }
            Imf::FrameBuffer frameBuffer;
            const std::size_t xStride = static_cast<std::size_t>(image.channels) * sizeof(float);
            const std::size_t yStride = xStride * static_cast<std::size_t>(image.width);
            for (int32_t k = 0; k < image.channels; ++k) {
                // OpenEXR only reads through the slice; its interface has no const variant.
                char* base = reinterpret_cast<char*>(const_cast<float*>(image.data + k));
                frameBuffer.insert(kNames[k], Imf::Slice(Imf::FLOAT, base, xStride, yStride));
            }
            Imf::OutputFile output(stream, header);
            output.setFrameBuffer(frameBuffer);
            output.writePixels(image.height);
        }
        // The chunk table is written when the file object goes; a failure there is only seen
        // by the stream.
        return !stream.failed();
    } catch (...) {
        return false;
    }
}

}  // namespace zok_platform

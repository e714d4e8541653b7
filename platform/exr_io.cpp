// OpenEXR through the OpenEXR library: the data window of the first part; half, float or uint
// channels R, G, B and optionally A; a luminance-only Y file as grey; luminance/chroma files
// (Y, RY, BY) converted by OpenEXR's RGBA interface. Written as 32-bit float, ZIP-compressed.
//
// OpenEXR allocates what a header claims (an attribute's size, a chunk table per part) before
// it finds out that the file cannot hold it, so the headers are walked first and every claim
// is held against the file's size. Everything OpenEXR throws ends here as a failed read or
// write.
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

// The walk over the headers

/// What the walk learns of one part.
struct PartLayout {
    bool hasDataWindow = false;
    int32_t dataWindow[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
    int32_t compression = 0;
    bool hasTiles = false;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    std::string type;
    int64_t chunkCount = -1;
};

/// Reads a header byte by byte and never beyond the end of the file.
class HeaderReader {
public:
    explicit HeaderReader(InputFileHandle& file) : file_(file) {}

    uint64_t Remaining() const { return file_.size() - position_; }

    bool Bytes(void* out, uint64_t count) {
        if (count > Remaining() || !file_.ReadExactly(out, static_cast<std::size_t>(count))) {
            return false;
        }
        position_ += count;
        return true;
    }
    bool Skip(uint64_t count) {
        if (count > Remaining()) {
            return false;
        }
        position_ += count;
        return file_.Seek(position_);
    }
    bool Int32(int32_t& value) {
        unsigned char bytes[4];
        if (!Bytes(bytes, 4)) {
            return false;
        }
        const uint32_t bits =
            static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        value = static_cast<int32_t>(bits);
        return true;
    }
    /// A NUL-terminated name of at most 255 bytes, as OpenEXR's names are.
    bool Name(std::string& name) {
        name.clear();
        for (;;) {
            char c = 0;
            if (!Bytes(&c, 1)) {
                return false;
            }
            if (c == '\0') {
                return true;
            }
            if (name.size() == 255) {
                return false;
            }
            name.push_back(c);
        }
    }
    /// The next byte, left unread.
    bool Peek(unsigned char& byte) {
        if (!Bytes(&byte, 1)) {
            return false;
        }
        --position_;
        return file_.Seek(position_);
    }

private:
    InputFileHandle& file_;
    uint64_t position_ = 0;
};

/// Reads the value of an attribute the walk wants, or skips it.
bool ReadAttribute(HeaderReader& reader, const std::string& name, const std::string& type,
                   int32_t size, PartLayout& part) {
    const auto is = [&](const char* wantedName, const char* wantedType, int32_t wantedSize) {
        return name == wantedName && type == wantedType && size == wantedSize;
    };
    if (is("dataWindow", "box2i", 16)) {
        part.hasDataWindow = true;
        for (int32_t& corner : part.dataWindow) {
            if (!reader.Int32(corner)) {
                return false;
            }
        }
        return true;
    }
    if (is("compression", "compression", 1)) {
        unsigned char value = 0;
        part.compression = reader.Bytes(&value, 1) ? value : -1;
        return part.compression >= 0;
    }
    if (is("tiles", "tiledesc", 9)) {
        int32_t width = 0;
        int32_t height = 0;
        unsigned char mode = 0;
        if (!reader.Int32(width) || !reader.Int32(height) || !reader.Bytes(&mode, 1)) {
            return false;
        }
        part.hasTiles = true;
        part.tileWidth = static_cast<uint32_t>(width);
        part.tileHeight = static_cast<uint32_t>(height);
        return true;
    }
    if (is("chunkCount", "int", 4)) {
        int32_t count = 0;
        if (!reader.Int32(count)) {
            return false;
        }
        part.chunkCount = count;
        return true;
    }
    if (name == "type" && type == "string" && size <= 64) {
        part.type.resize(static_cast<std::size_t>(size));
        return reader.Bytes(part.type.data(), part.type.size());
    }
    return reader.Skip(static_cast<uint64_t>(size));
}

/// Scan lines per chunk of each compression method, in the order of Imf::Compression.
constexpr int64_t kLinesPerChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};

constexpr int64_t kMaxTilePixels = int64_t{1} << 24;

/// Entries in a part's chunk table at full resolution, or -1 for a part we cannot take.
int64_t FullResolutionChunks(const PartLayout& part, bool tiled) {
    if (!part.hasDataWindow || part.compression < 0 ||
        part.compression >= static_cast<int32_t>(std::size(kLinesPerChunk))) {
        return -1;
    }
    const int64_t width = int64_t{part.dataWindow[2]} - part.dataWindow[0] + 1;
    const int64_t height = int64_t{part.dataWindow[3]} - part.dataWindow[1] + 1;
    if (!IsAcceptedFileSize(width, height)) {
        return -1;
    }
    if (!tiled) {
        const int64_t lines = kLinesPerChunk[part.compression];
        return (height + lines - 1) / lines;
    }
    const int64_t tileWidth = part.tileWidth;
    const int64_t tileHeight = part.tileHeight;
    if (!part.hasTiles || tileWidth < 1 || tileHeight < 1 || tileWidth > kMaxFileSide ||
        tileHeight > kMaxFileSide || tileWidth * tileHeight > kMaxTilePixels) {
        return -1;
    }
    return ((width + tileWidth - 1) / tileWidth) * ((height + tileHeight - 1) / tileHeight);
}

/// Walks every header of the file; true when the first part is a flat image and every claim
/// fits in the file.
bool HeadersFitInFile(InputFileHandle& file) {
    HeaderReader reader(file);
    int32_t magic = 0;
    int32_t version = 0;
    if (!reader.Int32(magic) || magic != Imf::MAGIC || !reader.Int32(version) ||
        Imf::getVersion(version) != Imf::EXR_VERSION ||
        !Imf::supportsFlags(Imf::getFlags(version))) {
        return false;
    }
    const bool multiPart = Imf::isMultiPart(version);

    std::vector<PartLayout> parts;
    for (;;) {
        if (multiPart && !parts.empty()) {
            unsigned char next = 0;
            if (!reader.Peek(next)) {
                return false;
            }
            if (next == 0) {
                break;
            }
        }
        PartLayout part;
        std::string name;
        std::string type;
        for (;;) {
            if (!reader.Name(name)) {
                return false;
            }
            if (name.empty()) {
                break;
            }
            int32_t size = 0;
            if (!reader.Name(type) || !reader.Int32(size) || size < 0 ||
                static_cast<uint64_t>(size) > reader.Remaining() ||
                !ReadAttribute(reader, name, type, size, part)) {
                return false;
            }
        }
        parts.push_back(std::move(part));
        if (!multiPart) {
            break;
        }
    }

    // Every chunk has an 8-byte entry in its part's table, and the tables are in the file.
    uint64_t tableBytes = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartLayout& part = parts[i];
        const bool deep = part.type == "deepscanline" || part.type == "deeptile" ||
                          (!multiPart && Imf::isNonImage(version));
        if (i == 0 && deep) {
            return false;
        }
        const bool tiled = multiPart ? (part.type == "tiledimage" || part.type == "deeptile")
                                     : Imf::isTiled(version);
        const int64_t chunks = FullResolutionChunks(part, tiled);
        if (chunks < 0 || part.chunkCount < -1 ||
            static_cast<uint64_t>(std::max(chunks, part.chunkCount)) > file.size() / 8) {
            return false;
        }
        tableBytes += static_cast<uint64_t>(std::max(chunks, part.chunkCount)) * 8;
        if (tableBytes > file.size()) {
            return false;
        }
    }
    return true;
}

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
    if (!HeadersFitInFile(file) || !file.Seek(0)) {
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

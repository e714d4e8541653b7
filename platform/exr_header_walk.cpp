// The walk over an OpenEXR file's headers, byte by byte and never beyond the end: the magic
// number and version, every attribute of every part (keeping the data window, compression,
// tile description, chunk count and part type), then the chunk tables that those claim,
// which must all fit in the file.
#include "platform/exr_header_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <ImfVersion.h>

#include "platform/image_codecs.h"

namespace zok_platform {
namespace {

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
    explicit HeaderReader(ByteSource& source) : source_(source) {}

    uint64_t Remaining() const { return source_.Size() - position_; }

    bool Bytes(void* out, uint64_t count) {
        if (count > Remaining() || !source_.ReadExactly(out, static_cast<std::size_t>(count))) {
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
        return source_.Seek(position_);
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
        return source_.Seek(position_);
    }

private:
    ByteSource& source_;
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

}  // namespace

bool ExrHeadersFit(ByteSource& source) {
    HeaderReader reader(source);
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
            static_cast<uint64_t>(std::max(chunks, part.chunkCount)) > source.Size() / 8) {
            return false;
        }
        tableBytes += static_cast<uint64_t>(std::max(chunks, part.chunkCount)) * 8;
        if (tableBytes > source.Size()) {
            return false;
        }
    }
    return true;
}

}  // namespace zok_platform

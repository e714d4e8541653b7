// PFM: a text header ("PF" colour or "Pf" grey, width, height, scale whose sign gives the byte
// order: negative means little endian) followed by rows of 32-bit floats, bottom row first.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/image_codecs.h"

namespace zok_platform {
namespace {

constexpr std::size_t kMaxHeaderBytes = 256;

bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

struct PfmHeader {
    int64_t width = 0;
    int64_t height = 0;
    int32_t fileChannels = 3;
    bool littleEndian = true;
    std::size_t dataOffset = 0;
};

/// Parses the header in text[0 … length − 1]; false when it is malformed or does not end
/// there.
bool ParseHeader(const char* text, std::size_t length, PfmHeader& header) {
    std::size_t pos = 0;
    const auto skipSpace = [&]() {
        const std::size_t start = pos;
        while (pos < length && IsSpace(text[pos])) {
            ++pos;
        }
        return pos > start;
    };
    const auto readSize = [&](int64_t& value) {
        // At most 9 digits: anything longer is refused as too large anyway.
        const std::size_t start = pos;
        value = 0;
        while (pos < length && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        return pos > start && pos < length && IsSpace(text[pos]);
    };

    if (length < 3 || text[0] != 'P' || (text[1] != 'F' && text[1] != 'f')) {
        return false;
    }
    header.fileChannels = text[1] == 'F' ? 3 : 1;
    pos = 2;
    if (!skipSpace() || !readSize(header.width) || !skipSpace() || !readSize(header.height) ||
        !skipSpace()) {
        return false;
    }

    // Scale: its sign is the byte order, its magnitude is not used.
    const std::size_t scaleStart = pos;
    while (pos < length && !IsSpace(text[pos])) {
        ++pos;
    }
    if (pos == length) {
        return false;
    }
    double scale = 0.0;
    const auto [end, error] = std::from_chars(text + scaleStart, text + pos, scale);
    if (error != std::errc() || end != text + pos || !std::isfinite(scale) || scale == 0.0) {
        return false;
    }
    header.littleEndian = scale < 0.0;
    // Exactly one white-space byte ends the header; the pixels follow.
    header.dataOffset = pos + 1;
    return true;
}

float FloatFromBytes(const unsigned char* bytes, bool littleEndian) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = bytes[littleEndian ? i : 3 - i];
        bits |= byte << (8 * i);
    }
    return std::bit_cast<float>(bits);
}

void BytesFromFloat(float value, unsigned char* bytes) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

}  // namespace

bool ReadPfm(InputFileHandle& file, DecodedImage& image) {
    try {
        char text[kMaxHeaderBytes];
        const std::size_t textBytes =
            std::fread(text, 1, std::min<uint64_t>(file.size(), sizeof text), file.get());
        PfmHeader header;
        if (!ParseHeader(text, textBytes, header) ||
            !IsAcceptedFileSize(header.width, header.height)) {
            return false;
        }

        // The file must hold every claimed pixel before any storage is taken for them.
        const uint64_t rowBytes =
            static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.fileChannels) * 4;
        const uint64_t dataBytes = rowBytes * static_cast<uint64_t>(header.height);
        if (file.size() < header.dataOffset || file.size() - header.dataOffset < dataBytes) {
            return false;
        }

        const auto width = static_cast<int32_t>(header.width);
        const auto height = static_cast<int32_t>(header.height);
        PixelBuffer pixels(PixelFloatCount(width, height, 3), false);
        if (pixels.size() == 0) {
            return false;
        }
        std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
        if (!file.Seek(header.dataOffset)) {
            return false;
        }

        // Rows from the bottom up
        for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
            if (!file.ReadExactly(row.data(), row.size())) {
                return false;
            }
            float* out = pixels.data() + PixelFloatCount(width, height - 1 - fileRow, 3);
            for (int32_t x = 0; x < width; ++x) {
                const unsigned char* in =
                    row.data() + static_cast<std::size_t>(x) * header.fileChannels * 4;
                for (int k = 0; k < 3; ++k) {
                    // A grey file gives the same value to all three channels.
                    const int source = header.fileChannels == 3 ? k : 0;
                    out[static_cast<std::size_t>(x) * 3 + k] =
                        FloatFromBytes(in + source * 4, header.littleEndian);
                }
            }
        }

        image.width = width;
        image.height = height;
        image.format = 10;
        image.pixels = std::move(pixels);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool WritePfm(std::FILE* file, const PixelView& image) {
    try {
        if (std::fprintf(file, "PF\n%d %d\n-1.0\n", image.width, image.height) < 0) {
            return false;
        }
        // Colour only: PFM has no alpha. Little endian whatever the host.
        std::vector<unsigned char> row(static_cast<std::size_t>(image.width) * 3 * 4);
        for (int32_t y = image.height - 1; y >= 0; --y) {
            const float* in = image.Row(y);
            for (int32_t x = 0; x < image.width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    BytesFromFloat(in[static_cast<std::size_t>(x) * image.channels + k],
                                   row.data() + (static_cast<std::size_t>(x) * 3 + k) * 4);
                }
            }
            if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) {
                return false;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zok_platform

// Reading OpenEXR files, made with the OpenEXR library itself: channel types, layouts,
// compressions, parts, and damaged or hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStringAttribute.h>
#include <ImfTiledOutputFile.h>
#include <half.h>

#include "image_file_support.h"
#include "platform/ZOKPixelImage.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::Bytes;
using zok_test::ExpectPixels;
using zok_test::ExpectRefusedCheaply;
using zok_test::ImageFile;
using zok_test::ImageRef;
using zok_test::Load;
using zok_test::ReadFileBytes;
using zok_test::WriteFileBytes;

// OpenEXR files made with the OpenEXR library itself

struct ExrChannel {
    // A bare pointer: copies of the struct share the text, so it has to outlive them. The tests
    // pass string literals.
    const char* name;
    Imf::PixelType type;
};

/// File channel c at pixel (x, y) of the data window holds this small integer, exact in half,
/// float and uint alike.
float ExrPattern(int32_t x, int32_t y, int32_t c) {
    // x and y count from the corner of the data window, so an offset window does not change the
    // expected values. The largest one in the 21 x 13 cases is 20 + 36 + 150 = 206, well below
    // 2048, up to which half holds every integer.
    return static_cast<float>(x + 3 * y + 50 * c);
}

/// Per-channel storage for the OpenEXR writers.
class ExrPlanes {
public:
    // Fills one tightly packed plane per channel, row by row, in that channel's own file type.
    // Plane c belongs to channel c, and FrameBuffer relies on the same index and the same sample
    // size.
    ExrPlanes(const std::vector<ExrChannel>& channels, int32_t width, int32_t height,
              Imath::V2i origin)
        : channels_(channels), width_(width), height_(height), origin_(origin) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const std::size_t size = channels[c].type == Imf::HALF ? 2 : 4;
            planes_.emplace_back(size * width * height);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const float value = ExrPattern(x, y, static_cast<int32_t>(c));
                    unsigned char* at = planes_[c].data() + size * (y * width + x);
                    if (channels[c].type == Imf::HALF) {
                        // The planes are plain bytes, so values are copied in with memcpy rather
                        // than written through a cast pointer, which would break the aliasing
                        // rules.
                        const half h(value);
                        std::memcpy(at, &h, 2);
                    } else if (channels[c].type == Imf::FLOAT) {
                        std::memcpy(at, &value, 4);
                    } else {
                        const auto u = static_cast<uint32_t>(value);
                        std::memcpy(at, &u, 4);
                    }
                }
            }
        }
    }

    // Must run before the output file is opened, since the library writes the header at that
    // point. It pairs header channels and slices by name, so both have to come from the same list.
    void AddTo(Imf::Header& header) const {
        for (const ExrChannel& channel : channels_) {
            header.channels().insert(channel.name, Imf::Channel(channel.type));
        }
    }

    // The slices point into planes_, so this object must stay alive until the pixels are written.
    // Slice::Make shifts the base pointer by the origin, because the library addresses pixels by
    // absolute coordinates. For origin (-3, 5), width 21 and half samples, the base lies 5 * 42 -
    // 3 * 2 = 204 bytes before the plane, and pixel (-3, 5) lands on its first byte.
    Imf::FrameBuffer FrameBuffer() {
        Imf::FrameBuffer frameBuffer;
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            const std::size_t size = channels_[c].type == Imf::HALF ? 2 : 4;
            frameBuffer.insert(channels_[c].name,
                               Imf::Slice::Make(channels_[c].type, planes_[c].data(), origin_,
                                                width_, height_, size, size * width_));
        }
        return frameBuffer;
    }

private:
    std::vector<ExrChannel> channels_;
    int32_t width_, height_;
    Imath::V2i origin_;
    std::vector<Bytes> planes_;
};

Imf::Header ExrHeader(int32_t width, int32_t height, Imath::V2i origin,
                      Imf::Compression compression) {
    // The window's maximum is inclusive, hence the -1: 21 x 13 at (-3, 5) spans (-3, 5) to (17,
    // 17). The same box serves as display and data window.
    const Imath::Box2i window(origin, origin + Imath::V2i(width - 1, height - 1));
    Imf::Header header(window, window);
    header.compression() = compression;
    return header;
}

// The header has to be complete, channels and tiles included, before either file object is built
// from it. The file is finished when that object is destroyed at the end of its branch, so it can
// be read once this returns.
void WriteExrWithLibrary(const std::string& path, int32_t width, int32_t height, Imath::V2i origin,
                         Imf::Compression compression, const std::vector<ExrChannel>& channels,
                         bool tiled) {
    Imf::Header header = ExrHeader(width, height, origin, compression);
    ExrPlanes planes(channels, width, height, origin);
    planes.AddTo(header);
    if (tiled) {
        // A 21 x 13 image takes 3 x 2 tiles of this size, and those at the right and bottom edges
        // are only partly filled.
        header.setTileDescription(Imf::TileDescription(8, 8, Imf::ONE_LEVEL));
        Imf::TiledOutputFile out(path.c_str(), header);
        out.setFrameBuffer(planes.FrameBuffer());
        // Tile ranges are inclusive at both ends.
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(planes.FrameBuffer());
        out.writePixels(height);
    }
}

TEST_F(ImageFile, ReadsExrChannelTypesLayoutsAndCompressions) {
    using Imf::FLOAT;
    using Imf::HALF;
    using Imf::UINT;
    struct Case {
        const char* label;
        std::vector<ExrChannel> channels;
        Imf::Compression compression;
        bool tiled;
        Imath::V2i origin;
        // The image format to expect: 10 for the three-channel results and 11 when the file has an
        // alpha channel.
        int32_t format;
        std::array<int32_t, 4> source;  // the file channel behind each image channel
    };
    const Case cases[] = {
        {"half RGB, ZIP",
         {{"R", HALF}, {"G", HALF}, {"B", HALF}},
         Imf::ZIP_COMPRESSION,
         false,
         {0, 0},
         10,
         {0, 1, 2, -1}},
        {"float RGBA, PIZ",
         {{"R", FLOAT}, {"G", FLOAT}, {"B", FLOAT}, {"A", FLOAT}},
         Imf::PIZ_COMPRESSION,
         false,
         {0, 0},
         11,
         {0, 1, 2, 3}},
        {"uint RGB, uncompressed",
         {{"R", UINT}, {"G", UINT}, {"B", UINT}},
         Imf::NO_COMPRESSION,
         false,
         {0, 0},
         10,
         {0, 1, 2, -1}},
        {"mixed types, RLE, offset window",
         {{"R", HALF}, {"G", FLOAT}, {"B", UINT}},
         Imf::RLE_COMPRESSION,
         false,
         {-3, 5},
         10,
         {0, 1, 2, -1}},
        {"luminance only", {{"Y", HALF}}, Imf::ZIPS_COMPRESSION, false, {0, 0}, 10, {0, 0, 0, -1}},
        {"luminance and alpha",
         {{"Y", FLOAT}, {"A", HALF}},
         Imf::ZIP_COMPRESSION,
         false,
         {2, 1},
         11,
         {0, 0, 0, 1}},
        {"float RGB, tiled",
         {{"R", FLOAT}, {"G", FLOAT}, {"B", FLOAT}},
         Imf::ZIP_COMPRESSION,
         true,
         {-4, -4},
         10,
         {0, 1, 2, -1}},
        {"RGB with an extra channel",
         {{"B", HALF}, {"G", HALF}, {"R", HALF}, {"Z", FLOAT}},
         Imf::PIZ_COMPRESSION,
         false,
         {0, 0},
         10,
         {2, 1, 0, -1}},
    };
    const int32_t width = 21;
    const int32_t height = 13;
    for (const Case& c : cases) {
        // Every case overwrites the same file, so it must be loaded before the next one is
        // written.
        const std::string path = File("case.exr");
        WriteExrWithLibrary(path, width, height, c.origin, c.compression, c.channels, c.tiled);
        ExpectPixels(
            Load(path), width, height, c.format,
            [&](int32_t x, int32_t y, int32_t k) {
                // The index follows the order of the case's own list, not that of the file, where
                // OpenEXR keeps channels sorted by name. With B, G, R, Z listed, image channel 0
                // (red) is entry 2. A luminance file points red, green and blue at entry 0, and -1
                // marks a fourth channel the image does not have.
                return ExrPattern(x, y, c.source[static_cast<std::size_t>(k)]);
            },
            c.label);
    }
}

TEST_F(ImageFile, ReadsExrLuminanceChromaAsRgb) {
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.75f};
    for (const bool alpha : {false, true}) {
        const int32_t width = 8;
        const int32_t height = 6;
        // One colour throughout, because this format stores chroma at half resolution;
        // neighbouring colours would blend and could not be compared pixel by pixel.
        std::vector<Imf::Rgba> pixels(width * height,
                                      Imf::Rgba(colour[0], colour[1], colour[2], colour[3]));
        const std::string path = File("yc.exr");
        {
            // The inner block ends the file object's life, which completes the file before it is
            // loaded.
            Imf::RgbaOutputFile out(path.c_str(),
                                    ExrHeader(width, height, {0, 0}, Imf::PIZ_COMPRESSION),
                                    alpha ? Imf::WRITE_YCA : Imf::WRITE_YC);
            // These strides count pixels, not bytes as in Imf::Slice.
            out.setFrameBuffer(pixels.data(), 1, width);
            out.writePixels(height);
        }
        ImageRef image = Load(path);
        ASSERT_TRUE(image) << "alpha " << alpha;
        EXPECT_EQ(image->GetFormat(), alpha ? 11 : 10);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const float* pixel = zok_test::PixelAt(image.get(), x, y);
                // The loop follows the image's own channel count, so alpha is compared only in the
                // pass that wrote it.
                for (int32_t k = 0; k < image->GetChannelCount(); ++k) {
                    // Luminance/chroma keeps a colour to about half precision.
                    EXPECT_NEAR(pixel[k], colour[k], 0.01f)
                        << "pixel " << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

TEST_F(ImageFile, ReadsFirstPartOfMultiPartExr) {
    const std::string path = File("parts.exr");
    // The parts differ in size, channels and compression, so reading the second one, or mixing the
    // two, would not pass as the first.
    ExrPlanes first({{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, 6, 4, {0, 0});
    ExrPlanes second({{"Y", Imf::FLOAT}}, 3, 3, {0, 0});
    Imf::Header headers[2] = {ExrHeader(6, 4, {0, 0}, Imf::ZIP_COMPRESSION),
                              ExrHeader(3, 3, {0, 0}, Imf::NO_COMPRESSION)};
    first.AddTo(headers[0]);
    second.AddTo(headers[1]);
    // A multi-part file needs a unique name and a type for each part.
    for (int i = 0; i < 2; ++i) {
        headers[i].setName(i == 0 ? "beauty" : "depth");
        headers[i].setType(Imf::SCANLINEIMAGE);
    }
    {
        // The last argument lets the first header's shared attributes override the others. The
        // display windows differ here, 6 x 4 against 3 x 3, and without it the library would
        // reject the headers as conflicting.
        Imf::MultiPartOutputFile out(path.c_str(), headers, 2, true);
        Imf::OutputPart part0(out, 0);
        part0.setFrameBuffer(first.FrameBuffer());
        part0.writePixels(4);
        Imf::OutputPart part1(out, 1);
        part1.setFrameBuffer(second.FrameBuffer());
        part1.writePixels(3);
    }
    // The channels were listed as R, G, B, so image channel k is file channel k and the pattern
    // serves directly as the expectation.
    ExpectPixels(Load(path), 6, 4, 10, ExrPattern, "first part");
}

TEST_F(ImageFile, ReadsBundledHdri) {
    ImageRef image = Load(zok_test::HdriDir() + "/studio.exr");
    ASSERT_TRUE(image);
    int32_t width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 512);
    // Its channels are R, G and B.
    EXPECT_EQ(image->GetFormat(), 10);
    // Three floats per pixel, as the format check established, about 1.57 million in all. The
    // fatal assertion in the loop stops at the first bad one instead of reporting each.
    const std::size_t count = static_cast<std::size_t>(width) * height * 3;
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(std::isfinite(image->GetPixelData()[i])) << "float " << i;
    }
}

/// A small float RGB EXR whose pixels compress well: OpenEXR stores a chunk that does not
/// compress as it is, and then a damaged chunk goes unnoticed.
Bytes PatternedExr(const std::string& path, Imf::Compression compression) {
    const int32_t width = 64;
    const int32_t height = 48;
    Imf::Header header = ExrHeader(width, height, {0, 0}, compression);
    // Gives the enormous-size test an attribute whose length field it can overwrite.
    header.insert("comments", Imf::StringAttribute("made by the platform test"));
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // i / 192 is the row, at 64 * 3 floats each, so every row repeats the same run of 29
        // values moved on by one step. The values run from 0 to 7.
        pixels[i] = 0.25f * static_cast<float>((i * 7 + i / 192) % 29);
    }
    Imf::FrameBuffer frameBuffer;
    const char* names[] = {"R", "G", "B"};
    for (int k = 0; k < 3; ++k) {
        header.channels().insert(names[k], Imf::Channel(Imf::FLOAT));
        // The pixels are interleaved: each channel starts k floats in, with 12 bytes to the next
        // pixel and 768 to the next row. The base needs no shift because the window starts at (0,
        // 0).
        frameBuffer.insert(
            names[k],
            Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + k), 12, 12 * width));
    }
    {
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(height);
    }
    return ReadFileBytes(path);
}

/// Offset of the value of the header attribute `name`; its 4-byte size is just before.
std::size_t AttributeValue(const Bytes& file, const std::string& name) {
    // In the header an attribute is its name, a zero, its type name, a zero, a 4-byte size and the
    // value. The zero in the key keeps a longer name with the same beginning from matching. For
    // "channels", of type "chlist", the value starts 9 + 7 + 4 = 20 bytes after the name. The
    // attribute must be present, as the scan starts right behind the match.
    const std::string key = name + '\0';
    const auto at = std::search(file.begin(), file.end(), key.begin(), key.end());
    EXPECT_NE(at, file.end()) << name;
    std::size_t offset = static_cast<std::size_t>(at - file.begin()) + key.size();
    while (file[offset] != 0) {  // the type name
        ++offset;
    }
    return offset + 1 + 4;
}

// Overwrites four bytes in place, so the file keeps its length. The bytes are in host order while
// EXR is little-endian, so this needs a little-endian host.
void PutInt32(Bytes& file, std::size_t offset, int32_t value) {
    std::memcpy(file.data() + offset, &value, 4);
}

TEST_F(ImageFile, RefusesTruncatedExr) {
    const std::string path = File("truncated.exr");
    for (const Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::NO_COMPRESSION}) {
        const Bytes whole = PatternedExr(File("whole.exr"), compression);
        // Shows that the complete file loads, so a refusal below can only come from the cut.
        ASSERT_TRUE(Load(File("whole.exr")));
        // The cuts run from the 4-byte magic number alone, through the middle of the header and
        // the pixel data, to a file that lacks just its last byte.
        for (const std::size_t keep : {std::size_t{4}, std::size_t{30}, whole.size() / 4,
                                       whole.size() / 2, whole.size() - 100, whole.size() - 1}) {
            WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + keep));
            EXPECT_FALSE(Load(path)) << "compression " << compression << ", first " << keep
                                     << " of " << whole.size() << " bytes";
        }
    }
}

TEST_F(ImageFile, RefusesCorruptExr) {
    const std::string path = File("corrupt.exr");
    const Bytes whole = PatternedExr(File("whole.exr"), Imf::ZIP_COMPRESSION);
    struct Case {
        const char* label;
        // Damages the bytes in place. Offsets from AttributeValue reach the fields: minus 4 is the
        // attribute's size, and plus 8 in dataWindow is xMax, after xMin and yMin, so -10 puts it
        // left of xMin = 0. Byte 4 is the version, right behind the magic number.
        std::function<void(Bytes&)> corrupt;
    };
    const Case cases[] = {
        {"compressed data overwritten",
         [](Bytes& b) {
             // Halfway through the file lies compressed pixel data, so the header stays intact and
             // the damage shows only on decompression.
             std::fill(b.begin() + b.size() / 2, b.begin() + b.size() / 2 + 64, 0xA5);
         }},
        {"channel list cut short",
         [](Bytes& b) { PutInt32(b, AttributeValue(b, "channels") - 4, 5); }},
        {"unknown version", [](Bytes& b) { b[4] = 7; }},
        {"data window inverted",
         [](Bytes& b) { PutInt32(b, AttributeValue(b, "dataWindow") + 8, -10); }},
        {"pixels replaced by text",
         [](Bytes& b) {
             // A third of the way in is past the header, so the file still opens normally but its
             // remaining chunks are no longer valid.
             const std::size_t start = b.size() / 3;
             for (std::size_t i = start; i < b.size(); ++i) {
                 b[i] = static_cast<unsigned char>('a' + i % 26);
             }
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damages from adding up.
        Bytes bytes = whole;
        c.corrupt(bytes);
        WriteFileBytes(path, bytes);
        EXPECT_FALSE(Load(path)) << c.label;
    }
}

TEST_F(ImageFile, RefusesExrClaimingEnormousSizeWithoutAllocating) {
    const std::string path = File("enormous.exr");
    const Bytes scanlines = PatternedExr(File("scanlines.exr"), Imf::ZIP_COMPRESSION);
    // A separate tiled file, since the scan-line one has no "tiles" attribute to change.
    WriteExrWithLibrary(File("tiles.exr"), 16, 16, {0, 0}, Imf::ZIP_COMPRESSION,
                        {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, true);
    const Bytes tiles = ReadFileBytes(File("tiles.exr"));
    struct Case {
        const char* label;
        // Points at one of the two files above, which every case shares and none may alter.
        const Bytes* file;
        std::function<void(Bytes&)> claim;
    };
    const auto window = [](int32_t maxX, int32_t maxY) {
        // Captures by value, because maxX and maxY are gone by the time the returned function
        // runs.
        return [=](Bytes& b) {
            // Bytes 8 and 12 of the value hold xMax and yMax. Both are inclusive, so 59999 claims
            // 60000 pixels; at three floats each, 60000 x 60000 would take 43.2 GB.
            PutInt32(b, AttributeValue(b, "dataWindow") + 8, maxX);
            PutInt32(b, AttributeValue(b, "dataWindow") + 12, maxY);
        };
    };
    const Case cases[] = {
        {"60000 x 60000", &scanlines, window(59999, 59999)},
        {"65535 x 32768 (over 2^31 pixels)", &scanlines, window(65534, 32767)},
        {"2^30 wide", &scanlines, window(1 << 30, 47)},
        {"2^30 high", &scanlines, window(63, 1 << 30)},
        {"60000 x 30000 in 1 x 1 tiles", &tiles,
         [&](Bytes& b) {
             window(59999, 29999)(b);
             // The tile width and height are the first two integers of the value. With 1 x 1 tiles
             // the claimed window has 1.8 billion of them, and at 8 bytes per entry the table of
             // tile offsets alone would need 14.4 GB.
             PutInt32(b, AttributeValue(b, "tiles"), 1);
             PutInt32(b, AttributeValue(b, "tiles") + 4, 1);
         }},
        {"tiles of 65535 x 65535", &tiles,
         [](Bytes& b) {
             // The image stays 16 x 16 here; only a buffer sized for one whole tile, about 4.3
             // billion pixels, would be enormous.
             PutInt32(b, AttributeValue(b, "tiles"), 65535);
             PutInt32(b, AttributeValue(b, "tiles") + 4, 65535);
         }},
        {"a 2 GB attribute", &scanlines,
         [](Bytes& b) { PutInt32(b, AttributeValue(b, "comments") - 4, 2000000000); }},
    };
    for (const Case& c : cases) {
        Bytes bytes = *c.file;
        c.claim(bytes);
        WriteFileBytes(path, bytes);
        // The file on disk is no longer than before the claim, so the reader has to turn it down
        // from the header and the file's real length, before it reserves memory for what is
        // claimed.
        ExpectRefusedCheaply(path, c.label);
    }
}

}  // namespace

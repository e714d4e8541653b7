// Writes the seed corpus of the fuzz targets: small valid files of each format, through the
// platform's own writers where they make the format and through OpenEXR for the variants
// they do not (half and uint channels, each compression, tiles, luminance, an offset data
// window), and hand-made RGBE and PFM headers; and extraction inputs in the layout of
// extraction_entry.cpp.
//
//   zok_make_seeds tests/fuzz/corpus
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ZOKPixelImage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 8;
constexpr int kHeight = 4;

/// A small test picture: a gradient with one bright pixel, so that every format carries
/// values below and above 1 and some colour.
float Value(int x, int y, int channel) {
    if (x == 5 && y == 1) {
        return channel == 0 ? 40.0f : 12.0f;
    }
    return 0.05f * static_cast<float>(x + 1) + 0.1f * static_cast<float>(y) +
           0.02f * static_cast<float>(channel);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// OpenEXR

void WriteRgbaExr(const fs::path& path, Imf::Compression compression, Imf::RgbaChannels which,
                  int width = kWidth, int height = kHeight) {
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Imf::Rgba& p = pixels[static_cast<std::size_t>(y) * width + x];
            p = Imf::Rgba(Value(x, y, 0), Value(x, y, 1), Value(x, y, 2), 0.5f);
        }
    }
    Imf::Header header(width, height);
    header.compression() = compression;
    Imf::RgbaOutputFile file(path.c_str(), header, which);
    file.setFrameBuffer(pixels.data(), 1, static_cast<std::size_t>(width));
    file.writePixels(height);
}

void WriteTiledExr(const fs::path& path) {
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            pixels[static_cast<std::size_t>(y) * kWidth + x] =
                Imf::Rgba(Value(x, y, 0), Value(x, y, 1), Value(x, y, 2), 1.0f);
        }
    }
    Imf::Header header(kWidth, kHeight);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::TiledRgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGBA, 4, 4, Imf::ONE_LEVEL);
    file.setFrameBuffer(pixels.data(), 1, kWidth);
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
}

/// Channels R, G, B of one pixel type, with a data window that does not start at the origin.
template <typename T>
void WriteTypedExr(const fs::path& path, Imf::PixelType type, int xMin, int yMin) {
    const Imath::Box2i window(Imath::V2i(xMin, yMin),
                              Imath::V2i(xMin + kWidth - 1, yMin + kHeight - 1));
    Imf::Header header(window, window);
    header.compression() = Imf::ZIPS_COMPRESSION;
    const char* names[3] = {"R", "G", "B"};
    std::vector<T> planes[3];
    Imf::FrameBuffer frame;
    for (int c = 0; c < 3; ++c) {
        header.channels().insert(names[c], Imf::Channel(type));
        planes[c].resize(static_cast<std::size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float v = Value(x, y, c);
                planes[c][static_cast<std::size_t>(y) * kWidth + x] =
                    static_cast<T>(type == Imf::UINT ? v * 100.0f : v);
            }
        }
        // The slice addresses pixel (x, y) of the data window as base + x * xStride + y *
        // yStride, so the base points before the plane by the window's origin.
        char* base =
            reinterpret_cast<char*>(planes[c].data()) -
            (static_cast<std::ptrdiff_t>(xMin) + static_cast<std::ptrdiff_t>(yMin) * kWidth) *
                static_cast<std::ptrdiff_t>(sizeof(T));
        frame.insert(names[c], Imf::Slice(type, base, sizeof(T), sizeof(T) * kWidth));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(kHeight);
}

void WriteExrSeeds(const fs::path& folder) {
    struct {
        const char* name;
        Imf::Compression compression;
    } const kCompressions[] = {
        {"rgb-half-none.exr", Imf::NO_COMPRESSION},
        {"rgb-half-rle.exr", Imf::RLE_COMPRESSION},
        {"rgb-half-zips.exr", Imf::ZIPS_COMPRESSION},
        {"rgb-half-zip.exr", Imf::ZIP_COMPRESSION},
        {"rgb-half-piz.exr", Imf::PIZ_COMPRESSION},
        {"rgb-half-pxr24.exr", Imf::PXR24_COMPRESSION},
        {"rgb-half-b44.exr", Imf::B44_COMPRESSION},
        {"rgb-half-b44a.exr", Imf::B44A_COMPRESSION},
        {"rgb-half-dwaa.exr", Imf::DWAA_COMPRESSION},
    };
    for (const auto& c : kCompressions) {
        WriteRgbaExr(folder / c.name, c.compression, Imf::WRITE_RGB);
    }
    WriteRgbaExr(folder / "rgba-half-zip.exr", Imf::ZIP_COMPRESSION, Imf::WRITE_RGBA);
    WriteRgbaExr(folder / "luminance-half-none.exr", Imf::NO_COMPRESSION, Imf::WRITE_Y);
    WriteRgbaExr(folder / "luminance-chroma-piz.exr", Imf::PIZ_COMPRESSION, Imf::WRITE_YC);
    WriteRgbaExr(folder / "rgb-half-one-pixel.exr", Imf::NO_COMPRESSION, Imf::WRITE_RGB, 1, 1);
    WriteTiledExr(folder / "rgba-half-tiled.exr");
    WriteTypedExr<float>(folder / "rgb-float-offset-window.exr", Imf::FLOAT, 3, -2);
    WriteTypedExr<unsigned int>(folder / "rgb-uint.exr", Imf::UINT, 0, 0);
}

// The platform's writers

ZOKPixelImage* TestPicture(int32_t format) {
    ZOKPixelImage* image = ZOKPixelImage::Create(kWidth, kHeight, format);
    const int32_t channels = image->GetChannelCount();
    float* data = image->GetPixelData();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < channels; ++c) {
                data[(static_cast<std::size_t>(y) * kWidth + x) * channels + c] =
                    c == 3 ? 1.0f : Value(x, y, c);
            }
        }
    }
    return image;
}

bool WriteWithPlatform(int32_t format, const char* fileFormat, const fs::path& path) {
    ZOKPixelImage* image = TestPicture(format);
    const bool written = image->WriteToFile(ZOKString(fileFormat), ZOKString(path.c_str())) == 0;
    image->Release();
    if (!written) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
    }
    return written;
}

/// One RGBE pixel of the value v in every channel.
std::string RgbePixel(float v) {
    int exponent = 0;
    const float mantissa = std::frexp(v, &exponent);
    const auto m = static_cast<char>(static_cast<int>(mantissa * 256.0f));
    return std::string{m, m, m, static_cast<char>(exponent + 128)};
}

void WriteRgbeSeeds(const fs::path& folder) {
    WriteWithPlatform(ZOKPixelImage::kFormatRGBFloat, "HDR", folder / "platform-rle.hdr");
    // Width below 8: rows are never run-length encoded.
    std::string flat = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y 2 +X 3\n";
    for (int i = 0; i < 6; ++i) {
        flat += RgbePixel(0.25f * static_cast<float>(i + 1));
    }
    WriteBytes(folder / "flat-3x2.hdr", flat);
    std::string short_magic = "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n";
    short_magic += RgbePixel(3.0f) + RgbePixel(0.5f);
    WriteBytes(folder / "rgbe-magic-2x1.hdr", short_magic);
    // New-style run-length rows: 2, 2, width, then per channel runs (count > 128 repeats the
    // next byte count - 128 times) and literals.
    std::string rle = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n";
    for (int row = 0; row < 2; ++row) {
        rle += std::string{2, 2, 0, 8};
        rle += std::string{static_cast<char>(128 + 8), static_cast<char>(128)};  // R
        rle += std::string{4,
                           64,
                           96,
                           127,
                           static_cast<char>(200),  // G
                           static_cast<char>(128 + 4),
                           static_cast<char>(150)};
        rle += std::string{static_cast<char>(128 + 8), static_cast<char>(128)};        // B
        rle += std::string{static_cast<char>(128 + 8), static_cast<char>(129 + row)};  // E
    }
    WriteBytes(folder / "rle-8x2.hdr", rle);
}

std::string LittleEndianFloats(const std::vector<float>& values, bool bigEndian) {
    std::string bytes;
    for (const float v : values) {
        char b[4];
        std::memcpy(b, &v, 4);
        if (bigEndian) {
            std::swap(b[0], b[3]);
            std::swap(b[1], b[2]);
        }
        bytes.append(b, 4);
    }
    return bytes;
}

void WritePfmSeeds(const fs::path& folder) {
    WriteWithPlatform(ZOKPixelImage::kFormatRGBFloat, "PFM", folder / "platform-rgb.pfm");
    const std::vector<float> grey = {0.5f, 1.0f, 2.0f, 4.0f, 8.0f, -0.0f};
    WriteBytes(folder / "grey-3x2-little.pfm", "Pf\n3 2\n-1.0\n" + LittleEndianFloats(grey, false));
    std::vector<float> rgb;
    for (int i = 0; i < 2 * 2 * 3; ++i) {
        rgb.push_back(0.125f * static_cast<float>(i));
    }
    WriteBytes(folder / "rgb-2x2-big.pfm", "PF\n2 2\n1.0\n" + LittleEndianFloats(rgb, true));
    WriteBytes(folder / "rgb-2x1-spaces.pfm",
               "PF 2 1 -0.5\n" + LittleEndianFloats({1, 2, 3, 4, 5, 6}, false));
}

// Extraction inputs (extraction_entry.cpp)

/// Builds one input byte by byte.
struct Encoder {
    std::string bytes;

    void Byte(int value) { bytes += static_cast<char>(value & 0xFF); }
    /// An integer of the small range starting at `first`.
    void Small(int value, int first) { Byte(value - first); }
    /// A float on the 1/16 grid from -2 to 9.9375.
    void Grid(float value) { Byte(static_cast<int>(std::lround(value * 16.0f)) + 32); }
    void Special(int index) { Byte(0xC0 + index); }

    /// Header with the defaults except what is given; orientation identity.
    void Header(int width, int height, int options, int reduction, int passes, int mode,
                float threshold, int keep, int queries) {
        Byte(width);
        Byte(height);
        Byte(options);
        Byte(1);  // dilate
        Byte(1);  // blur
        Byte(1);  // solid angle
        Small(reduction, -2);
        Small(passes, -2);
        Small(mode, -1);
        Grid(threshold);
        Small(keep, -2);
        Grid(0.0f);  // dome height
        Grid(0.0f);  // dome radius
        Grid(0.0f);  // reserved
        Byte(0);     // identity
        Byte(queries);
        for (int i = 0; i < queries; ++i) {
            Small(i * 7 - 5, -8);
            Small(i * 5 - 3, -8);
        }
    }
};

void WriteExtractionSeeds(const fs::path& folder) {
    {
        // Defaults on 16 x 8: a dim background with two bright spots.
        Encoder e;
        e.Header(16, 8, 0, 4, 1, 0, 1.375f, 2, 3);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool spot = (x >= 3 && x <= 4 && y >= 2 && y <= 3) || (x == 12 && y == 5);
                for (int c = 0; c < 3; ++c) {
                    e.Grid(spot ? 4.0f + c : 0.0625f);
                }
            }
        }
        WriteBytes(folder / "defaults-two-spots.bin", e.bytes);
    }
    {
        // Four channels, black-out, every light kept, repeated on the instance; the short
        // pixel stream repeats across the 64 x 32 image.
        Encoder e;
        e.Header(64, 32, 1 | 16, 2, 2, 1, 2.0f, -1, 4);
        const float pattern[] = {0.0f, 0.5f, 3.0f, 1.0f, 9.0f, 8.0f, 0.25f, 1.0f, 0.0f};
        for (const float v : pattern) {
            e.Grid(v);
        }
        WriteBytes(folder / "blackout-rgba-all.bin", e.bytes);
    }
    {
        // Isolated bright pixels on every second row and column.
        Encoder e;
        e.Header(32, 16, 0, 4, 1, 0, 1.375f, -1, 2);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x) {
                const float v = (x % 2 == 0 && y % 2 == 0) ? 2.0f : 0.0f;
                for (int c = 0; c < 3; ++c) {
                    e.Grid(v);
                }
            }
        }
        WriteBytes(folder / "isolated-pixels.bin", e.bytes);
    }
    {
        // Non-finite and denormal pixels, no blur or dilation, factor 1.
        Encoder e;
        e.Byte(12);
        e.Byte(6);
        e.Byte(0);
        e.Byte(0);  // dilate off
        e.Byte(0);  // blur off
        e.Byte(1);
        e.Small(1, -2);
        e.Small(1, -2);
        e.Small(0, -1);
        e.Grid(1.375f);
        e.Small(3, -2);
        e.Grid(0.0f);
        e.Grid(0.0f);
        e.Grid(0.0f);
        e.Byte(0);
        e.Byte(1);
        e.Small(70, -8);
        e.Small(-8, -8);
        for (int index : {0, 3, 4, 9, 11, 12, 13, 27}) {
            e.Special(index);
            e.Grid(5.0f);
            e.Grid(0.0f);
        }
        WriteBytes(folder / "non-finite-pixels.bin", e.bytes);
    }
    {
        // A rotated orientation and a dome.
        Encoder e;
        e.Byte(24);
        e.Byte(12);
        e.Byte(0);
        e.Byte(1);
        e.Byte(1);
        e.Byte(0);  // every row weighs 1
        e.Small(3, -2);
        e.Small(1, -2);
        e.Small(0, -1);
        e.Grid(1.0f);
        e.Small(5, -2);
        e.Grid(0.25f);  // dome height
        e.Grid(2.0f);   // dome radius
        e.Grid(0.0f);
        e.Byte(1);  // rotation about (0, 0.5, 1) by 0.75
        e.Grid(0.0f);
        e.Grid(0.5f);
        e.Grid(1.0f);
        e.Grid(0.75f);
        e.Byte(0);
        const float pattern[] = {0.125f, 0.25f, 0.5f, 6.0f, 4.0f, 2.0f, 0.0f, 0.0f, 0.0f, 3.0f};
        for (const float v : pattern) {
            e.Grid(v);
        }
        WriteBytes(folder / "dome-rotated.bin", e.bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    for (const char* target : {"exr", "rgbe", "pfm", "extraction"}) {
        fs::create_directories(root / target);
    }
    try {
        WriteExrSeeds(root / "exr");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "OpenEXR: %s\n", error.what());
        return 1;
    }
    WriteWithPlatform(ZOKPixelImage::kFormatRGBAFloat, "EXR", root / "exr" / "platform-rgba.exr");
    WriteRgbeSeeds(root / "rgbe");
    WritePfmSeeds(root / "pfm");
    WriteExtractionSeeds(root / "extraction");
    return 0;
}

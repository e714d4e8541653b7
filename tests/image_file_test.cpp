// Reading Radiance RGBE and PFM files made by hand, refusing what is no image file, and
// writing every format with its guarantees for an existing target.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "image_file_support.h"
#include "platform/ZOKPixelImage.h"
#include "platform/ZOKString.h"
#include "test_support.h"

namespace {

using zok_test::AppendFloat;
using zok_test::Bits;
using zok_test::Bytes;
using zok_test::BytesOf;
using zok_test::DirectoryEntries;
using zok_test::ExpectPixels;
using zok_test::ExpectRefusedCheaply;
using zok_test::FloatFromBits;
using zok_test::ImageFile;
using zok_test::ImageRef;
using zok_test::Load;
using zok_test::MakePatternImage;
using zok_test::MakeRandomImage;
using zok_test::ReadFileBytes;
using zok_test::Write;
using zok_test::WriteFileBytes;

// Radiance RGBE files made by hand

std::string RgbeHeader(const char* magic, int32_t width, int32_t height) {
    // The arguments come as width, then height, but the size line names the height first: (magic,
    // 3, 2) ends in "-Y 2 +X 3". The empty line before it closes the header, so pixel bytes may
    // follow directly after the final newline.
    return std::string(magic) + "\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) +
           " +X " + std::to_string(width) + "\n";
}

/// 3 x 2 pixels stored flat (widths below 8 are never run-length coded). stb decodes
/// (m0, m1, m2, e) as m · 2^(e − 136).
Bytes FlatRgbe(const char* magic) {
    Bytes file = BytesOf(RgbeHeader(magic, 3, 2));
    const unsigned char pixels[6][4] = {{128, 64, 32, 129}, {200, 100, 0, 131},
                                        {0, 0, 0, 0},       {255, 1, 128, 136},
                                        {16, 32, 48, 129},  {128, 128, 128, 140}};
    for (const auto& pixel : pixels) {
        file.insert(file.end(), pixel, pixel + 4);
    }
    return file;
}

// The decoded form of the bytes in FlatRgbe, row by row, so pixel (x, y) is entry y * 3 + x. For
// example (200, 100, 0, 131) scales by 2^-5 to 6.25, 3.125, 0. These values are exact in a float,
// which lets the test compare bits; change both tables together.
const float kFlatRgbeValues[6][3] = {{1.0f, 0.5f, 0.25f},     {6.25f, 3.125f, 0.0f},
                                     {0.0f, 0.0f, 0.0f},      {255.0f, 1.0f, 128.0f},
                                     {0.125f, 0.25f, 0.375f}, {2048.0f, 2048.0f, 2048.0f}};

/// One scanline of 10 pixels, run-length coded: red and blue as runs, green as a dump.
Bytes RunLengthRgbe() {
    Bytes file = BytesOf(RgbeHeader("#?RADIANCE", 10, 1));
    // A coded row opens with 2, 2 and then its width as high and low byte, here 0 * 256 + 10. The
    // four channels follow one after another, each covering the whole row, instead of pixel by
    // pixel.
    const unsigned char scanline[] = {2, 2, 0, 10};
    file.insert(file.end(), scanline, scanline + 4);
    // A count above 128 means a run: subtract 128 for the length, then repeat the single byte that
    // follows. With the exponent 129 used below, 128 decodes to 128 / 128 = 1.0.
    file.insert(file.end(), {128 + 10, 128});  // red: run of 10
    // A count of at most 128 announces that many literal bytes.
    file.push_back(10);                        // green: dump of 10
    // Green byte 16 * i decodes to 0.125 * i, from 0 to 1.125. A distinct value per column shows
    // up a byte that is skipped or read twice, which a run would hide.
    for (unsigned char i = 0; i < 10; ++i) {
        file.push_back(static_cast<unsigned char>(16 * i));
    }
    file.insert(file.end(), {128 + 10, 64});   // blue
    file.insert(file.end(), {128 + 10, 129});  // exponent
    return file;
}

TEST_F(ImageFile, ReadsRgbe) {
    const std::string path = File("image.hdr");
    for (const char* magic : {"#?RADIANCE", "#?RGBE"}) {
        WriteFileBytes(path, FlatRgbe(magic));
        ExpectPixels(
            Load(path), 3, 2, 10,
            [](int32_t x, int32_t y, int32_t k) { return kFlatRgbeValues[y * 3 + x][k]; }, magic);
    }
    WriteFileBytes(path, RunLengthRgbe());
    // Ten columns in one row, so the lambda can ignore y. Green is the channel that depends on x;
    // red and blue stay at 1.0 and 0.5 from their runs.
    ExpectPixels(
        Load(path), 10, 1, 10,
        [](int32_t x, int32_t, int32_t k) {
            const float values[] = {1.0f, 0.125f * static_cast<float>(x), 0.5f};
            return values[k];
        },
        "run-length");
}

TEST_F(ImageFile, RefusesTruncatedRgbe) {
    const std::string path = File("truncated.hdr");
    for (const Bytes& whole : {FlatRgbe("#?RADIANCE"), RunLengthRgbe()}) {
        // The cuts land at different places. In the flat file 12 bytes are exactly the second row,
        // so the data ends cleanly on a row boundary. In the run-length file, dropping 1 removes
        // the last exponent value, 3 leaves the blue count without its value, and 12 stops inside
        // the green dump.
        for (const std::size_t drop : {std::size_t{1}, std::size_t{3}, std::size_t{12}}) {
            WriteFileBytes(path, Bytes(whole.begin(), whole.end() - static_cast<long>(drop)));
            EXPECT_FALSE(Load(path)) << "without the last " << drop << " of " << whole.size();
        }
        // The size comes from the 3 x 2 header, yet it suits both files: cutting at this length
        // minus 5 keeps the size line up to "-Y 2 " or "-Y 1 ", so the width is missing in either
        // case.
        const std::size_t header = RgbeHeader("#?RADIANCE", 3, 2).size();
        WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(header) - 5));
        EXPECT_FALSE(Load(path)) << "header cut";
    }
    // The header ends at the blank line; a file that ends first must not keep the reader
    // looking for it.
    for (const char* header :
         {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", "#?RADIANCE\nEXPOSURE=1", "#?RGBE\n"}) {
        WriteFileBytes(path, BytesOf(header));
        EXPECT_FALSE(Load(path)) << "header " << header;
    }
}

TEST_F(ImageFile, RefusesCorruptRgbe) {
    const std::string path = File("corrupt.hdr");
    Bytes overlongRun = RunLengthRgbe();
    // Offsets count from the end of the header: 0 to 3 hold the row marker and width, 4 and 5 the
    // red run, 6 the green count. Here the red run claims 20 pixels in a row of 10.
    overlongRun[RgbeHeader("#?RADIANCE", 10, 1).size() + 4] = 128 + 20;  // a run past the row
    Bytes wrongRowLength = RunLengthRgbe();
    // The low byte of the row's own width, which now says 9 where the header says 10.
    wrongRowLength[RgbeHeader("#?RADIANCE", 10, 1).size() + 3] = 9;
    Bytes zeroCount = RunLengthRgbe();
    // Zero is neither a run nor a usable dump: taking it would consume a count without filling a
    // pixel.
    zeroCount[RgbeHeader("#?RADIANCE", 10, 1).size() + 6] = 0;  // a dump of no bytes
    Bytes otherFormat = BytesOf("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 2 +X 3\n");
    // 24 bytes are the six flat pixels that a 3 x 2 image needs, so the refusal has to come from
    // the format name and not from a short file. The next two cases are padded for the same
    // reason.
    otherFormat.resize(otherFormat.size() + 24, 100);
    Bytes otherLayout = BytesOf("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Z 2 +X 3\n");
    otherLayout.resize(otherLayout.size() + 24, 100);
    Bytes zeroSize = BytesOf(RgbeHeader("#?RADIANCE", 0, 2));
    zeroSize.resize(zeroSize.size() + 24, 100);
    // The list holds pointers because the elements of a braced list are copies; this way the byte
    // vectors themselves are not copied.
    for (const auto& [label, bytes] :
         {std::pair{"run past the row", &overlongRun},
          std::pair{"row of the wrong length", &wrongRowLength},
          std::pair{"dump of no bytes", &zeroCount}, std::pair{"other format", &otherFormat},
          std::pair{"other layout", &otherLayout}, std::pair{"zero width", &zeroSize}}) {
        WriteFileBytes(path, *bytes);
        EXPECT_FALSE(Load(path)) << label;
    }
}

TEST_F(ImageFile, RefusesRgbeClaimingEnormousSizeWithoutAllocating) {
    const std::string path = File("enormous.hdr");
    // The sizes strain different limits. 60000 x 60000 is 3.6 billion pixels, beyond a signed
    // 32-bit count; 40000 x 40000 fits as 1.6 billion pixels but not once multiplied by three
    // channels. A width of 4 takes the flat layout, the others can be run-length coded.
    for (const auto& [width, height] :
         {std::pair{60000, 60000}, std::pair{40000, 40000}, std::pair{10, 100000},
          std::pair{30000, 8000}, std::pair{4, 50000000}}) {
        Bytes file = BytesOf(RgbeHeader("#?RADIANCE", width, height));
        // Some data follows the header, but far less than the claimed size needs, even for 10 x
        // 100000.
        file.resize(file.size() + 4096, 0x80);
        WriteFileBytes(path, file);
        // Besides the null result, this checks the growth of the process's peak memory where the
        // platform reports it; elsewhere the refusal alone is checked.
        ExpectRefusedCheaply(path, std::to_string(width) + " x " + std::to_string(height));
    }
}

// PFM files made by hand

/// A 3 x 2 PFM whose pixel (x, y) holds PfmValue(x, y, k); rows bottom first.
Bytes MakePfm(const std::string& header, int32_t fileChannels, bool littleEndian) {
    // The header is copied as given and not checked against the other arguments. A caller wanting
    // a valid file must match them: "PF" with 3 channels, "Pf" with 1, and a negative scale with
    // little-endian floats.
    Bytes file = BytesOf(header);
    // Row 1 goes first because PFM stores the bottom row first, while y counts from the top in the
    // loaded image.
    for (int32_t y = 1; y >= 0; --y) {
        for (int32_t x = 0; x < 3; ++x) {
            for (int32_t k = 0; k < fileChannels; ++k) {
                // Must stay the same formula as PfmValue, which supplies the expected values.
                AppendFloat(file, static_cast<float>(x) + 10.0f * y + 0.25f * k - 3.0f,
                            littleEndian);
            }
        }
    }
    return file;
}

float PfmValue(int32_t x, int32_t y, int32_t k) {
    // Each pixel and channel gets its own value, so a swapped row, column or channel cannot pass:
    // (2, 1, 1) gives 2 + 10 + 0.25 - 3 = 9.25. The values run from -3 to 9.5, are exact in a
    // float and include negatives, which PFM can hold.
    return static_cast<float>(x) + 10.0f * y + 0.25f * k - 3.0f;
}

TEST_F(ImageFile, ReadsPfm) {
    const std::string path = File("image.pfm");
    WriteFileBytes(path, MakePfm("PF\n3 2\n-1.0\n", 3, true));
    ExpectPixels(Load(path), 3, 2, 10, PfmValue, "colour, little endian");
    // The sign of the scale tells the byte order: positive is big endian, negative little endian.
    WriteFileBytes(path, MakePfm("PF\n3 2\n1.0\n", 3, false));
    ExpectPixels(Load(path), 3, 2, 10, PfmValue, "colour, big endian");
    // Any white space may separate the header fields. The scale of -0.5 is still expected to give
    // unscaled values, so only its sign matters to the reader.
    WriteFileBytes(path, MakePfm("PF 3 2 -0.5\n", 3, true));
    ExpectPixels(Load(path), 3, 2, 10, PfmValue, "header on one line");
    WriteFileBytes(path, MakePfm("Pf\n3 2\n-1\n", 1, true));
    // A grey file still loads as a three-channel image, with the one stored value repeated in each
    // channel; hence the fixed channel 0.
    ExpectPixels(
        Load(path), 3, 2, 10, [](int32_t x, int32_t y, int32_t) { return PfmValue(x, y, 0); },
        "grey");
}

TEST_F(ImageFile, RefusesTruncatedCorruptAndEnormousPfm) {
    const std::string path = File("bad.pfm");
    const Bytes whole = MakePfm("PF\n3 2\n-1.0\n", 3, true);
    WriteFileBytes(path, Bytes(whole.begin(), whole.end() - 1));
    EXPECT_FALSE(Load(path)) << "one byte short";
    // Eight bytes end right after the minus sign of the scale.
    WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + 8));
    EXPECT_FALSE(Load(path)) << "header cut";

    // Each header is followed by the full 72 bytes of a 3 x 2 colour image, so the header alone
    // causes the refusal: a size that is no number, zero or negative, no space after the magic, or
    // a scale that is zero, not a number or followed by a stray letter.
    for (const char* header :
         {"PF\n3 x\n-1.0\n", "PF\n3 2\n0\n", "PF\n-3 2\n-1.0\n", "PF3 2\n-1.0\n", "PF\n3 2\nnan\n",
          "PF\n0 2\n-1.0\n", "PF\n3 2\n-1.0x\n"}) {
        WriteFileBytes(path, MakePfm(header, 3, true));
        EXPECT_FALSE(Load(path)) << "header " << header;
    }

    // 30000 x 30000 is 900 million pixels, which passes a signed 32-bit count only after
    // multiplying by three channels. 99999999999 does not fit a 32-bit integer at all, so parsing
    // the width must cope with overflow.
    for (const char* header : {"PF\n60000 60000\n-1.0\n", "PF\n30000 30000\n-1.0\n",
                               "Pf\n100000 10\n-1.0\n", "PF\n99999999999 1\n-1.0\n"}) {
        Bytes file = BytesOf(header);
        file.resize(file.size() + 4096, 0);
        WriteFileBytes(path, file);
        ExpectRefusedCheaply(path, header);
    }
}

TEST_F(ImageFile, RefusesWhatIsNoImageFile) {
    EXPECT_FALSE(Load(File("missing.exr")));
    // A directory exists and on some platforms can even be opened like a file, failing only when
    // read.
    EXPECT_FALSE(Load(dir_.path()));
    EXPECT_FALSE(Load(""));
    WriteFileBytes(File("empty.hdr"), {});
    EXPECT_FALSE(Load(File("empty.hdr")));
    WriteFileBytes(File("text.exr"), BytesOf("just some text, not an image\n"));
    EXPECT_FALSE(Load(File("text.exr")));
}

TEST_F(ImageFile, CreateFromFileTakesOnlyKnownStateAndFlags) {
    const std::string path = File("image.pfm");
    // One valid file serves all four calls, so a null result can come only from the state or the
    // flags.
    WriteFileBytes(path, MakePfm("PF\n3 2\n-1.0\n", 3, true));
    const ZOKString name(path.c_str());
    EXPECT_TRUE(ImageRef(ZOKPixelImage::CreateFromFile(name, ZOKReadOnly, 0)));
    EXPECT_TRUE(ImageRef(ZOKPixelImage::CreateFromFile(name, ZOKReadWriteState, 0)));
    EXPECT_FALSE(ImageRef(ZOKPixelImage::CreateFromFile(name, ZOKReadOnly, 1)));
    EXPECT_FALSE(
        ImageRef(ZOKPixelImage::CreateFromFile(name, static_cast<ZOKReadOnlyState>(7), 0)));
}

// Writing

TEST_F(ImageFile, WriteThenReadRoundTrips) {
    // `channels` describes the image written and `readFormat` the one expected back. They differ
    // for PFM and HDR, which have no fourth channel: a four-channel image returns as format 10,
    // while EXR keeps it as format 11.
    struct Case {
        const char* format;
        int32_t width, height, channels;
        int32_t readFormat;
    };
    const Case cases[] = {
        {"EXR", 37, 23, 3, 10}, {"EXR", 37, 23, 4, 11}, {"PFM", 37, 23, 3, 10},
        {"PFM", 37, 23, 4, 10}, {"HDR", 37, 23, 3, 10}, {"HDR", 37, 23, 4, 10},
        {"HDR", 5, 3, 3, 10},  // too narrow for run-length coding
    };
    uint32_t seed = 11;
    for (const Case& c : cases) {
        const bool exact = std::string(c.format) != "HDR";
        ImageRef image = MakeRandomImage(c.width, c.height, c.channels, seed++, !exact);
        if (exact) {
            // What a float file must carry through unchanged
            float* data = image->GetPixelData();
            // In order: negative zero, a NaN with payload bits, infinity and the smallest
            // subnormal. Comparing bits matters, since -0.0 equals 0.0 and a NaN equals nothing.
            // Index 3 is skipped because with four channels it is a fourth channel, which PFM
            // drops.
            data[0] = FloatFromBits(0x80000000u);
            data[1] = FloatFromBits(0x7fc12345u);
            data[2] = std::numeric_limits<float>::infinity();
            data[4] = FloatFromBits(0x00000001u);
        }
        const std::string path = File(std::string("round-trip.") + c.format);
        ASSERT_EQ(Write(*image.get(), c.format, path), 0) << c.format;
        ImageRef read = Load(path);
        const std::string label = std::string(c.format) + ", " + std::to_string(c.channels) +
                                  " channels, " + std::to_string(c.width) + " wide";
        if (exact) {
            // The channel count follows the format read back, so for a four-channel PFM just the
            // first three channels are compared with the source.
            ExpectPixels(
                read, c.width, c.height, c.readFormat,
                [&](int32_t x, int32_t y, int32_t k) {
                    return zok_test::PixelAt(image.get(), x, y)[k];
                },
                label);
            continue;
        }
        ASSERT_TRUE(read) << label;
        int32_t width = 0, height = 0;
        read->GetSize(width, height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        EXPECT_EQ(read->GetFormat(), c.readFormat);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const float* in = zok_test::PixelAt(image.get(), x, y);
                const float* out = zok_test::PixelAt(read.get(), x, y);
                // RGBE keeps 8 bits of mantissa relative to the largest channel.
                const float largest = std::max({in[0], in[1], in[2]});
                for (int32_t k = 0; k < 3; ++k) {
                    // The largest channel gets a mantissa from 128 to 255, so one step is at most
                    // largest / 128, and the other channels share that step. With a largest value
                    // of 1.0 the step is 1/128.
                    ASSERT_NEAR(out[k], in[k], largest / 128.0f)
                        << label << ": pixel " << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

TEST_F(ImageFile, HdrWriteClampsWhatRgbeCannotHold) {
    // The top RGBE value: mantissa 255 with exponent 255 gives 255 * 2^119, about 1.695e38. A
    // finite float such as 3e38 lies above it and must be clamped just like infinity.
    const float largest = 255.0f / 256.0f * std::exp2(127.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pixels of (value, 2, 0.5) in a 9 x 1 image: the run-length coder is used.
    const float values[] = {-1.0f, nan, inf, -inf, 3e38f, 1.0f, -0.0f, 0.0f, 2.0f};
    const float expected[] = {0.0f, 0.0f, largest, 0.0f, largest, 1.0f, 0.0f, 0.0f, 2.0f};
    ImageRef image = MakePatternImage(9, 1, 3, [&](int32_t x, int32_t, int32_t k) {
        return k == 0 ? values[x] : (k == 1 ? 2.0f : 0.5f);
    });
    const std::string path = File("clamped.hdr");
    ASSERT_EQ(Write(*image.get(), "HDR", path), 0);
    ImageRef read = Load(path);
    ASSERT_TRUE(read);
    for (int32_t x = 0; x < 9; ++x) {
        const float* pixel = zok_test::PixelAt(read.get(), x, 0);
        // The shared exponent follows the largest channel, and green is 2. For a red of 1.0 the
        // tolerance is therefore 2 / 128, not 1 / 128.
        const float scale = std::max(expected[x], 2.0f);
        EXPECT_NEAR(pixel[0], expected[x], scale / 128.0f) << "pixel " << x << " red";
        // Beside a red near 1.7e38 one step is 2^119, so a green of 2 is lost and a tolerance that
        // wide would accept anything.
        if (expected[x] < 1e30f) {
            EXPECT_NEAR(pixel[1], 2.0f, scale / 128.0f) << "pixel " << x << " green";
        }
    }
}

TEST_F(ImageFile, WriteReplacesExistingFileAndLeavesNoTemporary) {
    const std::string path = File("out.exr");
    WriteFileBytes(path, BytesOf("old contents"));
    // Later rounds replace a real image of another format. The name keeps its .exr ending
    // throughout, so loading has to go by the contents, and "pfm" shows that format names may be
    // lower case.
    for (const char* format : {"EXR", "HDR", "PFM", "pfm"}) {
        ImageRef image = MakeRandomImage(9, 4, 3, 3, true);
        ASSERT_EQ(Write(*image.get(), format, path), 0) << format;
        EXPECT_TRUE(Load(path)) << format;
        EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"out.exr"}) << format;
    }
}

TEST_F(ImageFile, Utf8PathsNameTheFileHoweverTheyAreSpelt) {
    // Non-ASCII letters and spaces in the folder and the name; on Windows also the absolute
    // form with its drive letter and backslashes. Each spelling reaches the same file, whose
    // name on disk is the UTF-8 text (a path read in an 8-bit code page would come out other).
    const std::u8string folderName = u8"Ünïcode folder ☀";
    const std::u8string fileName = u8"sky é 空.pfm";
    const std::filesystem::path folder = std::filesystem::path(dir_.path()) / folderName;
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // u8string yields UTF-8 on each platform, whereas string() would use the narrow encoding of
    // the system. The bytes are copied because char8_t text does not convert to std::string.
    const auto utf8 = [](const std::filesystem::path& path) {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    };
    std::vector<std::string> spellings = {utf8(folder / fileName)};
#if defined(_WIN32)
    const std::string absolute =
        utf8(std::filesystem::absolute(folder / fileName).make_preferred());
    // Makes sure the second spelling really has a drive letter, colon and backslash; otherwise the
    // test would pass without trying that form.
    ASSERT_EQ(absolute.substr(1, 2), ":\\") << absolute;
    spellings.push_back(absolute);
#endif
    for (const std::string& writeAs : spellings) {
        for (const char* format : {"PFM", "EXR", "HDR"}) {
            ImageRef image = MakeRandomImage(5, 3, 3, 17, true);
            ASSERT_EQ(Write(*image.get(), format, writeAs), 0) << format << " " << writeAs;
            for (const std::string& readAs : spellings) {
                EXPECT_TRUE(Load(readAs)) << format << " " << readAs;
            }
            // Listed here with utf8 instead of DirectoryEntries, whose string() calls depend on
            // the system's narrow encoding. A single entry shows that the spellings met in one
            // file and that no temporary remains.
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                names.push_back(utf8(entry.path().filename()));
            }
            EXPECT_EQ(names, std::vector<std::string>{utf8(fileName)}) << format << " " << writeAs;
        }
    }
}

TEST_F(ImageFile, FailedWriteLeavesTargetIntactAndNoTemporary) {
    ImageRef image = MakeRandomImage(9, 4, 4, 3);
    const std::string existing = File("existing.pfm");
    const Bytes existingBytes = BytesOf("an existing file that must survive");
    WriteFileBytes(existing, existingBytes);
    std::filesystem::create_directory(File("a-directory"));
    WriteFileBytes(File("a-directory/inside"), BytesOf("inside"));
    // Taken after the setup and compared at the end, so it also reveals a "missing" directory
    // created by a failed write.
    const std::vector<std::string> entries = DirectoryEntries(dir_.path());

    for (const char* format : {"EXR", "HDR", "PFM"}) {
        // The directory does not exist.
        EXPECT_NE(Write(*image.get(), format, File("missing/out.img")), 0) << format;
        // The target is a directory.
        EXPECT_NE(Write(*image.get(), format, File("a-directory")), 0) << format;
        EXPECT_EQ(DirectoryEntries(File("a-directory")), std::vector<std::string>{"inside"});
    }
    // Unknown formats, an empty path and an image without pixels.
    for (const char* format : {"TIFF", "", "EXR2", "HD"}) {
        EXPECT_NE(Write(*image.get(), format, existing), 0) << format;
    }
    EXPECT_NE(Write(*image.get(), "EXR", ""), 0);
    ImageRef empty(ZOKPixelImage::Create(0, 3, 10));
    for (const char* format : {"EXR", "HDR", "PFM"}) {
        EXPECT_NE(Write(*empty.get(), format, existing), 0) << format;
    }

    // One check at the end is enough, because nothing in the test rewrites this file after the
    // setup.
    EXPECT_EQ(ReadFileBytes(existing), existingBytes);
    EXPECT_EQ(DirectoryEntries(dir_.path()), entries);
}

#if defined(__linux__)
/// Caps the size of files this process writes, for the lifetime of the object; writes beyond
/// it fail with EFBIG instead of raising SIGXFSZ.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process, so it is ignored before the limit is
        // lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit capped = previous_;
        // Only the soft limit changes. Lowering the hard limit too would keep an unprivileged
        // process from raising it again in the destructor. A value above the hard limit makes
        // setrlimit fail, which active() then reports.
        capped.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    ~FileSizeCap() {
        // Undone in reverse: the limit is lifted while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};
#endif

TEST_F(ImageFile, WriteFailingMidwayLeavesTargetIntactAndNoTemporary) {
#if !defined(__linux__)
    GTEST_SKIP() << "needs a cap on the size of written files (RLIMIT_FSIZE), a POSIX limit "
                    "that Windows does not have";
#else
    // Large enough to outgrow the cap: as PFM the pixels alone take 200 * 100 * 3 * 4 = 240000
    // bytes against 2000, so the write fails after output has begun.
    ImageRef image = MakeRandomImage(200, 100, 3, 21, true);
    const std::string existing = File("existing.out");
    const Bytes existingBytes = BytesOf("must survive");
    WriteFileBytes(existing, existingBytes);
    for (const char* format : {"EXR", "HDR", "PFM"}) {
        int32_t result = 0;
        {
            // The inner scope lifts the cap before the checks below, since the limit applies to
            // the whole process and would also hit test output sent to a file. The result is
            // therefore kept outside the scope.
            FileSizeCap cap(2000);
            ASSERT_TRUE(cap.active());
            result = Write(*image.get(), format, existing);
        }
        EXPECT_NE(result, 0) << format;
        EXPECT_EQ(ReadFileBytes(existing), existingBytes) << format;
        EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"existing.out"})
            << format;
    }
#endif
}

}  // namespace

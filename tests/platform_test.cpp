// The platform library: pixel images, the box filter, the file formats, maths and strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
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

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "platform/ZOKMath.h"
#include "platform/ZOKPixelImage.h"
#include "platform/ZOKString.h"
#include "platform/ZOKVisColorf.h"
#include "test_support.h"

namespace {

using zok_test::Bits;
using zok_test::ImageRef;
using zok_test::MakePatternImage;
using zok_test::StandInImage;
using zok_test::TempDir;

using Bytes = std::vector<unsigned char>;

// Helpers

ImageRef Load(const std::string& path) {
    // Opens read-only with flags 0. The ImageRef takes over the returned reference, and a refused
    // file shows up as an ImageRef that tests false.
    return ImageRef(ZOKPixelImage::CreateFromFile(ZOKString(path.c_str()), ZOKReadOnly, 0));
}

// Passes on the status of WriteToFile: the tests take 0 as success and anything else as failure.
int32_t Write(const ZOKPixelImage& image, const char* format, const std::string& path) {
    return image.WriteToFile(ZOKString(format), ZOKString(path.c_str()));
}

// Stream-buffer iterators copy the raw bytes, white space included. A file that cannot be opened
// gives an empty vector, so comparing with known contents also catches a file that has vanished.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so a test can reuse one path for several cases without bytes of a longer
// earlier file staying at the end.
void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Shifts pick out the bytes, so the result does not depend on the byte order of the host. For
// 1.0f, bits 0x3f800000, little endian appends 00 00 80 3f and big endian 3f 80 00 00.
void AppendFloat(Bytes& bytes, float value, bool littleEndian) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        const int shift = littleEndian ? 8 * i : 8 * (3 - i);
        bytes.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

/// Names of the entries of a directory.
std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets the tests compare whole listings with
    // ==.
    std::sort(names.begin(), names.end());
    return names;
}

/// The highest virtual memory size this process has had, in bytes; 0 where unknown. A read
/// that allocates what a bogus header claims shows up here even if it never touches it.
uint64_t PeakVirtualBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmPeak:", 0) == 0) {
            // The label is 7 characters long, and stoull skips the blanks after it. The kernel
            // reports the figure in units of 1024 bytes.
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// 256 MiB, or 268435456 bytes: roomy enough for the work of an ordinary read, yet far below what
// the size claims of many gigabytes in the tests would take.
constexpr uint64_t kModestBytes = uint64_t{256} << 20;

/// Loads `path` and expects null without any large allocation on the way.
void ExpectRefusedCheaply(const std::string& path, const std::string& label) {
    // Taken before the load, because the peak never falls: the difference below is how far this
    // load pushed it beyond every earlier moment of the process.
    const uint64_t before = PeakVirtualBytes();
    ImageRef image = Load(path);
    EXPECT_FALSE(image) << label;
    // Zero means the peak could not be read, as on systems without /proc; then only the refusal
    // itself is checked.
    if (before != 0) {
        EXPECT_LT(PeakVirtualBytes() - before, kModestBytes) << label << ": large allocation";
    }
}

/// Random values over many octaves, with negatives and signed zeros mixed in.
ImageRef MakeRandomImage(int32_t width, int32_t height, int32_t channels, uint32_t seed,
                         bool positiveOnly = false) {
    // A fixed seed repeats the same image on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> exponent(-10.0f, 14.0f);
    std::uniform_int_distribution<int> kind(0, 15);
    return MakePatternImage(width, height, channels, [&](int32_t, int32_t, int32_t) {
        // One value in 16 becomes −0 and one in 16 negative, on average; the rest are positive,
        // from about 2^-10 up to 2^14. With positiveOnly the first two kinds fall through to the
        // positive case.
        const int k = kind(random);
        if (!positiveOnly && k == 0) {
            return -0.0f;
        }
        if (!positiveOnly && k == 1) {
            return -std::exp2(exponent(random));
        }
        return std::exp2(exponent(random));
    });
}

// Builds values that literals cannot spell reliably, such as a NaN with a chosen payload or the
// smallest denormal.
float FloatFromBits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Images and references

TEST(PixelImage, CreateGivesZeroFilledImageOfAskedSize) {
    // The format code decides the channel count, 10 for three and 11 for four, and the cases
    // include an empty width, an empty height and both.
    struct Case {
        int32_t width, height, format, channels;
    };
    for (const Case& c : {Case{7, 5, 10, 3}, Case{3, 2, 11, 4}, Case{0, 4, 10, 3},
                          Case{4, 0, 11, 4}, Case{0, 0, 10, 3}}) {
        ImageRef image(ZOKPixelImage::Create(c.width, c.height, c.format));
        ASSERT_TRUE(image) << c.width << "x" << c.height;
        int32_t width = -1, height = -1;
        image->GetSize(width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(image->GetFormat(), c.format);
        EXPECT_EQ(image->GetChannelCount(), c.channels);
        EXPECT_EQ(image->GetReferenceCount(), 1);
        // Widened to size_t before multiplying, so the product is not formed in 32 bits. For 7 x 5
        // with three channels it is 105 floats.
        const std::size_t count = static_cast<std::size_t>(c.width) * c.height * c.channels;
        if (count == 0) {
            EXPECT_EQ(image->GetPixelData(), nullptr);
        }
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(Bits(image->GetPixelData()[i]), 0u) << "float " << i;
        }
    }
}

// Refusal is reported as a null pointer, not as an exception, for a negative width, a negative
// height, format codes on either side of the known ones and a size whose byte count cannot be met.
TEST(PixelImage, CreateRefusesNegativeSizeUnknownFormatAndImpossibleSize) {
    EXPECT_EQ(ZOKPixelImage::Create(-1, 4, 10), nullptr);
    EXPECT_EQ(ZOKPixelImage::Create(4, -1, 11), nullptr);
    EXPECT_EQ(ZOKPixelImage::Create(4, 4, 12), nullptr);
    EXPECT_EQ(ZOKPixelImage::Create(4, 4, 0), nullptr);
    // (2^31 − 1)² × 4 floats exceed any address space.
    const int32_t huge = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(ZOKPixelImage::Create(huge, huge, 11), nullptr);
}

TEST(PixelImage, ReferencesCountUpAndDownAcrossThreads) {
    ImageRef image(ZOKPixelImage::Create(2, 2, 10));
    image->AddReference();
    image->AddReference();
    EXPECT_EQ(image->GetReferenceCount(), 3);
    image->Release();
    EXPECT_EQ(image->GetReferenceCount(), 2);
    image->Release();

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Eight threads make 80000 additions and 80000 releases on one shared counter. Each thread
        // adds before it releases, so the reference held by the test keeps the image alive
        // throughout; a counter that is not atomic would be likely to end at a value other than 1.
        threads.emplace_back([&image] {
            for (int i = 0; i < 10000; ++i) {
                image->AddReference();
            }
            for (int i = 0; i < 10000; ++i) {
                image->Release();
            }
        });
    }
    for (std::thread& thread : threads) {
        // Joining comes first, so that the count is read after the last thread has finished with
        // the image.
        thread.join();
    }
    EXPECT_EQ(image->GetReferenceCount(), 1);
}

TEST(PixelImage, LastReleaseDeletesImage) {
    ImageRef model(ZOKPixelImage::Create(3, 3, 10));
    const int32_t alive = StandInImage::LiveCount();
    StandInImage* image = StandInImage::CopyOf(*model.get(), StandInImage::Refuse::kNothing);
    ASSERT_NE(image, nullptr);
    image->AddReference();
    // This drops the count from 2 to 1, so the image must still be alive; the next Release ends
    // it, and the live count returns to its baseline.
    image->Release();
    EXPECT_EQ(StandInImage::LiveCount(), alive + 1);
    image->Release();
    EXPECT_EQ(StandInImage::LiveCount(), alive);
}

// The box filter

/// The box filter exactly as defined, one destination pixel at a time: the oracle for the
/// streaming implementation.
std::vector<float> PlainBoxFilter(const ZOKPixelImage& source, int32_t width, int32_t height) {
    // Destination row y covers source rows from y·H/h up to, but not including, (y+1)·H/h, both
    // rounded down, and columns work alike. Going from 511 rows to 127, row 42 starts at 21462/127
    // = 168 and ends before 21973/127 = 173, so it averages five rows, while most rows average
    // four.
    int32_t sourceWidth = 0, sourceHeight = 0;
    source.GetSize(sourceWidth, sourceHeight);
    const int32_t channels = source.GetChannelCount();
    const float* pixels = source.GetPixelData();
    std::vector<float> out(static_cast<std::size_t>(width) * height * channels);
    for (int32_t y = 0; y < height; ++y) {
        // The product is formed in 64 bits, because a row index times a height can exceed 32 bits.
        const int64_t y0 = int64_t{y} * sourceHeight / height;
        // At least one row is taken even when enlarging. From 48 rows to 70, row 0 would run from
        // 0 to 48/70 = 0 and be empty; the maximum makes it cover row 0.
        const int64_t y1 = std::max(int64_t{y + 1} * sourceHeight / height, y0 + 1);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t x0 = int64_t{x} * sourceWidth / width;
            const int64_t x1 = std::max(int64_t{x + 1} * sourceWidth / width, x0 + 1);
            for (int32_t k = 0; k < channels; ++k) {
                // Starting from +0 decides the sign of zero: a block made only of −0 averages to
                // +0, since +0 + −0 is +0.
                double sum = +0.0;
                for (int64_t row = y0; row < y1; ++row) {
                    for (int64_t column = x0; column < x1; ++column) {
                        // Floating-point sums depend on their order, so the tested filter must
                        // also give the result of adding row by row, left to right, in double
                        // precision.
                        sum += pixels[(row * sourceWidth + column) * channels + k];
                    }
                }
                // One division in double and one rounding to float. Multiplying by a reciprocal or
                // averaging the rows first could change the last bit.
                out[(static_cast<std::size_t>(y) * width + x) * channels + k] =
                    static_cast<float>(sum / static_cast<double>((x1 - x0) * (y1 - y0)));
            }
        }
    }
    return out;
}

TEST(BoxResize, MatchesPlainDefinitionBitForBit) {
    struct Case {
        int32_t sourceWidth, sourceHeight, channels, width, height;
    };
    const Case cases[] = {
        {1023, 511, 3, 255, 127},   // by 4, with wider blocks
        {1023, 511, 4, 255, 127},   // alpha averaged too
        {1023, 511, 3, 1023, 127},  // rows only
        {64, 48, 4, 100, 70},       // larger: blocks of one pixel, repeated
        {17, 9, 3, 1, 1},           // the whole image in one block
        {5, 7, 3, 5, 3},
    };
    // Each case gets its own seed, so no two of them work on the same sequence of values.
    uint32_t seed = 1;
    for (const Case& c : cases) {
        // The signed zeros and negatives are wanted here, so that the start value and the order of
        // the sums show in the result.
        ImageRef source = MakeRandomImage(c.sourceWidth, c.sourceHeight, c.channels, seed++);
        ImageRef resized(source->CreateResized(c.width, c.height, 1));
        ASSERT_TRUE(resized);
        int32_t width = 0, height = 0;
        resized->GetSize(width, height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        EXPECT_EQ(resized->GetFormat(), source->GetFormat());
        const std::vector<float> expected = PlainBoxFilter(*source.get(), c.width, c.height);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // An ASSERT stops at the first mismatch instead of printing hundreds of thousands. The
            // message turns the float index back into a position: i / channels is the pixel
            // number, its remainder by the width is x and its quotient is y.
            ASSERT_EQ(Bits(resized->GetPixelData()[i]), Bits(expected[i]))
                << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width << "x" << c.height
                << ": pixel " << (i / c.channels) % c.width << "," << (i / c.channels) / c.width
                << " channel " << i % c.channels;
        }
    }
}

// Checks the filter against numbers worked out by hand, independently of PlainBoxFilter. The
// largest red is 1022 + 1024·510 = 523262, well below 2^24, so the source floats are exact.
TEST(BoxResize, ByFourAveragesHandComputedBlocks) {
    // Red = x + 1024 y, green = y, blue = −x, alpha = 0.5: block means are exact.
    ImageRef source = MakePatternImage(1023, 511, 4, [](int32_t x, int32_t y, int32_t k) {
        const float values[] = {static_cast<float>(x + 1024 * y), static_cast<float>(y),
                                static_cast<float>(-x), 0.5f};
        return values[k];
    });
    ImageRef reduced(source->CreateResized(255, 127, 1));
    ASSERT_TRUE(reduced);
    struct Case {
        int32_t x, y;
        float red, green, blue;
    };
    // The mean of a linear pattern is its value at the block's centre. Block (84, 42) has its
    // centre at x = 338, y = 170, so red is 338 + 1024·170 = 174418. Since 1023 = 4·255 + 3, three
    // of the columns of blocks are five wide.
    const Case cases[] = {
        {0, 0, 1537.5f, 1.5f, -1.5f},             // columns 0…3, rows 0…3
        {1, 1, 5637.5f, 5.5f, -5.5f},             // columns 4…7, rows 4…7
        {84, 42, 174418.0f, 170.0f, -338.0f},     // columns 336…340, rows 168…172: 5 x 5
        {254, 0, 2556.0f, 1.5f, -1020.0f},        // columns 1018…1022 (last, 5 wide), rows 0…3
        {0, 126, 520193.5f, 508.0f, -1.5f},       // rows 506…510 (last, 5 high)
        {254, 126, 521212.0f, 508.0f, -1020.0f},  // the last block, 5 x 5
    };
    for (const Case& c : cases) {
        const float* pixel = zok_test::PixelAt(reduced.get(), c.x, c.y);
        EXPECT_EQ(pixel[0], c.red) << "pixel " << c.x << "," << c.y << " red";
        EXPECT_EQ(pixel[1], c.green) << "pixel " << c.x << "," << c.y << " green";
        EXPECT_EQ(pixel[2], c.blue) << "pixel " << c.x << "," << c.y << " blue";
        EXPECT_EQ(pixel[3], 0.5f) << "pixel " << c.x << "," << c.y << " alpha";
    }
}

// At its own size the image must be copied, not averaged: the sum in the box filter would turn −0
// into +0, and arithmetic would quiet a signalling NaN.
TEST(BoxResize, OwnSizeIsBitwiseCopy) {
    const uint32_t specials[] = {
        0x80000000u,  // −0
        0x7fc12345u,  // quiet NaN with a payload
        0x7f812345u,  // signalling NaN
        0xffc00001u,  // negative NaN
        0x00000001u,  // smallest denormal
        0x7f800000u,  // +inf
        0xff800000u,  // −inf
        0x3f800000u,  // 1
    };
    for (const int32_t channels : {3, 4}) {
        ImageRef source = MakePatternImage(5, 3, channels, [&](int32_t x, int32_t y, int32_t k) {
            // The index moves on by one per channel and per pixel, so over the 15 pixels every
            // special value turns up, in different channels.
            return FloatFromBits(specials[(x + 5 * y + k) % std::size(specials)]);
        });
        ImageRef copy(source->CreateResized(5, 3, 1));
        ASSERT_TRUE(copy);
        // The result must be a new image with its own pixels, even though nothing was resized;
        // otherwise writing to one would change the other.
        EXPECT_NE(copy.get(), source.get());
        EXPECT_NE(copy->GetPixelData(), source->GetPixelData());
        EXPECT_EQ(copy->GetFormat(), source->GetFormat());
        // NaN does not equal itself, so a comparison of floats would fail on a perfect copy;
        // memcmp compares the payloads too.
        EXPECT_EQ(std::memcmp(copy->GetPixelData(), source->GetPixelData(),
                              sizeof(float) * 5 * 3 * channels),
                  0)
            << channels << " channels";
    }
}

// A target of zero width or height is a valid request and gives an empty image, while a negative
// size gives null.
TEST(BoxResize, EmptyAndInvalidRequests) {
    ImageRef source = MakeRandomImage(8, 6, 3, 7);
    for (const auto& [width, height] : {std::pair{0, 3}, std::pair{4, 0}, std::pair{0, 0}}) {
        ImageRef empty(source->CreateResized(width, height, 1));
        ASSERT_TRUE(empty) << width << "x" << height;
        int32_t w = -1, h = -1;
        empty->GetSize(w, h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(empty->GetPixelData(), nullptr);
    }
    EXPECT_EQ(source->CreateResized(-1, 3, 1), nullptr);
    EXPECT_EQ(source->CreateResized(3, -1, 1), nullptr);
    // The third argument is 1 in the resizes that succeed here; the values 0 and 2 on either side
    // of it must be refused.
    EXPECT_EQ(source->CreateResized(4, 3, 0), nullptr);
    EXPECT_EQ(source->CreateResized(4, 3, 2), nullptr);

    // An empty image copies to its own size, but has no pixels to average into a larger one.
    ImageRef emptySource(ZOKPixelImage::Create(0, 5, 11));
    ImageRef emptyCopy(emptySource->CreateResized(0, 5, 1));
    ASSERT_TRUE(emptyCopy);
    EXPECT_EQ(emptyCopy->GetFormat(), 11);
    EXPECT_EQ(emptySource->CreateResized(2, 2, 1), nullptr);
}

// Files

class ImageFile : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to write
    // files without a directory.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string File(const std::string& name) const { return dir_.File(name); }

    // GoogleTest builds a new fixture object for each test, so each test has its own TempDir, and
    // file names need to be unique only within a test.
    TempDir dir_;
};

/// Expects `image` to be width x height of `format` with pixel (x, y) channel k equal to
/// expected(x, y, k), bit for bit.
void ExpectPixels(const ImageRef& image, int32_t width, int32_t height, int32_t format,
                  const std::function<float(int32_t, int32_t, int32_t)>& expected,
                  const std::string& label) {
    // The ASSERTs leave only this function, and the calling test goes on. They come in this order
    // because the pixel loop relies on a non-null image of the right size and format.
    ASSERT_TRUE(image) << label;
    int32_t w = 0, h = 0;
    image->GetSize(w, h);
    ASSERT_EQ(w, width) << label;
    ASSERT_EQ(h, height) << label;
    ASSERT_EQ(image->GetFormat(), format) << label;
    // Taken from the expected format, which the check above has just matched, so the loop stays
    // inside each pixel.
    const int32_t channels = format == 11 ? 4 : 3;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float* pixel = zok_test::PixelAt(image.get(), x, y);
            for (int32_t k = 0; k < channels; ++k) {
                // Comparing bits lets NaN match NaN and tells −0 from +0. The round-trip test
                // depends on both.
                ASSERT_EQ(Bits(pixel[k]), Bits(expected(x, y, k)))
                    << label << ": pixel " << x << "," << y << " channel " << k << " is "
                    << pixel[k] << ", expected " << expected(x, y, k);
            }
        }
    }
}

// OpenEXR files made with the OpenEXR library itself

struct ExrChannel {
    // Not owned: the pointer must outlive the struct, which holds for the string literals used
    // here.
    const char* name;
    Imf::PixelType type;
};

/// File channel c at pixel (x, y) of the data window holds this small integer, exact in half,
/// float and uint alike.
float ExrPattern(int32_t x, int32_t y, int32_t c) {
    // Coordinates count from the corner of the window, not from its origin, so a moved window must
    // give the same pixels. The largest value in the type and layout test is 20 + 3·12 + 50·3 =
    // 206, far below 2048, up to which half holds every integer.
    return static_cast<float>(x + 3 * y + 50 * c);
}

/// Per-channel storage for the OpenEXR writers.
class ExrPlanes {
public:
    // Fills one tightly packed plane per channel, each in the channel's own sample type, so that
    // OpenEXR stores the values without converting them.
    ExrPlanes(const std::vector<ExrChannel>& channels, int32_t width, int32_t height,
              Imath::V2i origin)
        : channels_(channels), width_(width), height_(height), origin_(origin) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            // A half takes 2 bytes; float and unsigned int samples take 4.
            const std::size_t size = channels[c].type == Imf::HALF ? 2 : 4;
            planes_.emplace_back(size * width * height);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const float value = ExrPattern(x, y, static_cast<int32_t>(c));
                    // In a half plane 21 pixels wide, pixel (0, 1) starts at byte 2·21 = 42.
                    unsigned char* at = planes_[c].data() + size * (y * width + x);
                    if (channels[c].type == Imf::HALF) {
                        const half h(value);
                        // The planes are plain bytes, so samples are copied in rather than written
                        // through a cast pointer, which would break the aliasing rules.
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

    // Call this before the header goes to an output file: the file takes its channel list from the
    // header when it is constructed.
    void AddTo(Imf::Header& header) const {
        for (const ExrChannel& channel : channels_) {
            header.channels().insert(channel.name, Imf::Channel(channel.type));
        }
    }

    // The slices point into planes_, so this object must stay alive, with its planes unchanged,
    // until the last pixels have been written.
    Imf::FrameBuffer FrameBuffer() {
        Imf::FrameBuffer frameBuffer;
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            const std::size_t size = channels_[c].type == Imf::HALF ? 2 : 4;
            // OpenEXR addresses samples by absolute window coordinates. Make takes the origin into
            // account, so that the pixel at the origin, (−3, 5) for instance, lands on the first
            // byte of the plane. The strides are one sample and one row.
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
    // One entry per channel, in the order of channels_; FrameBuffer pairs the two by index.
    std::vector<Bytes> planes_;
};

Imf::Header ExrHeader(int32_t width, int32_t height, Imath::V2i origin,
                      Imf::Compression compression) {
    // Window corners are inclusive, hence the −1. A 21 x 13 image at origin (−3, 5) spans (−3, 5)
    // to (17, 17). The same box serves as display window and data window.
    const Imath::Box2i window(origin, origin + Imath::V2i(width - 1, height - 1));
    Imf::Header header(window, window);
    header.compression() = compression;
    return header;
}

void WriteExrWithLibrary(const std::string& path, int32_t width, int32_t height, Imath::V2i origin,
                         Imf::Compression compression, const std::vector<ExrChannel>& channels,
                         bool tiled) {
    // The order matters: the header needs its channels, and its tile description if there is one,
    // before the file is constructed, and the frame buffer must be set before pixels are written.
    // The file is complete on disk only once its object has been destroyed, which happens before
    // this function returns.
    Imf::Header header = ExrHeader(width, height, origin, compression);
    ExrPlanes planes(channels, width, height, origin);
    planes.AddTo(header);
    if (tiled) {
        // Tiles of 8 x 8 on a 21 x 13 image make 3 x 2 tiles, those at the right and bottom edges
        // only partly filled, so the reader's handling of cut tiles is covered.
        header.setTileDescription(Imf::TileDescription(8, 8, Imf::ONE_LEVEL));
        Imf::TiledOutputFile out(path.c_str(), header);
        out.setFrameBuffer(planes.FrameBuffer());
        // The tile ranges include both ends, hence the −1.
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
    // Each case pairs a file layout with the image it must become. A lone Y channel spreads to
    // red, green and blue; an A channel selects format 11; a channel with another name is ignored.
    struct Case {
        const char* label;
        std::vector<ExrChannel> channels;
        Imf::Compression compression;
        bool tiled;
        Imath::V2i origin;
        int32_t format;
        // Indexes the channels list above it. In the last case the list is B, G, R, Z, so red
        // comes from entry 2, and pixel (0, 0) must be red 100, green 50, blue 0. The −1 marks a
        // missing alpha; it is not used as an index, since format 10 has three channels.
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
        const std::string path = File("case.exr");
        WriteExrWithLibrary(path, width, height, c.origin, c.compression, c.channels, c.tiled);
        ExpectPixels(
            Load(path), width, height, c.format,
            [&](int32_t x, int32_t y, int32_t k) {
                return ExrPattern(x, y, c.source[static_cast<std::size_t>(k)]);
            },
            c.label);
    }
}

TEST_F(ImageFile, ReadsExrLuminanceChromaAsRgb) {
    // A single colour for the whole image: chroma is stored at reduced resolution, and with no
    // edges that loses nothing, which leaves only the rounding.
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.75f};
    for (const bool alpha : {false, true}) {
        const int32_t width = 8;
        const int32_t height = 6;
        std::vector<Imf::Rgba> pixels(width * height,
                                      Imf::Rgba(colour[0], colour[1], colour[2], colour[3]));
        const std::string path = File("yc.exr");
        {
            // The extra scope destroys the output file, and so finishes it, before Load opens the
            // same path.
            Imf::RgbaOutputFile out(path.c_str(),
                                    ExrHeader(width, height, {0, 0}, Imf::PIZ_COMPRESSION),
                                    alpha ? Imf::WRITE_YCA : Imf::WRITE_YC);
            // The strides count Rgba pixels, not bytes: 1 to the next pixel and width to the next
            // row.
            out.setFrameBuffer(pixels.data(), 1, width);
            out.writePixels(height);
        }
        ImageRef image = Load(path);
        ASSERT_TRUE(image) << "alpha " << alpha;
        // Alpha in the file must lead to four channels, and luminance/chroma alone to three.
        EXPECT_EQ(image->GetFormat(), alpha ? 11 : 10);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const float* pixel = zok_test::PixelAt(image.get(), x, y);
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
    // The parts differ in size, channel names and sample type, so reading the wrong one cannot
    // pass by chance.
    ExrPlanes first({{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, 6, 4, {0, 0});
    ExrPlanes second({{"Y", Imf::FLOAT}}, 3, 3, {0, 0});
    Imf::Header headers[2] = {ExrHeader(6, 4, {0, 0}, Imf::ZIP_COMPRESSION),
                              ExrHeader(3, 3, {0, 0}, Imf::NO_COMPRESSION)};
    first.AddTo(headers[0]);
    second.AddTo(headers[1]);
    for (int i = 0; i < 2; ++i) {
        // A multi-part file needs a distinct name and a type for each part.
        headers[i].setName(i == 0 ? "beauty" : "depth");
        headers[i].setType(Imf::SCANLINEIMAGE);
    }
    {
        // The last argument lets the first header's shared attributes override those of the
        // others. The display window is such an attribute and differs here, 6 x 4 against 3 x 3;
        // without the flag OpenEXR would throw.
        Imf::MultiPartOutputFile out(path.c_str(), headers, 2, true);
        Imf::OutputPart part0(out, 0);
        part0.setFrameBuffer(first.FrameBuffer());
        part0.writePixels(4);
        Imf::OutputPart part1(out, 1);
        part1.setFrameBuffer(second.FrameBuffer());
        part1.writePixels(3);
    }
    ExpectPixels(Load(path), 6, 4, 10, ExrPattern, "first part");
}

// Runs the reader on a real environment map from the data directory. Its contents are not known
// here, so only the size, the format and the absence of NaN and infinity are checked.
TEST_F(ImageFile, ReadsBundledHdri) {
    ImageRef image = Load(zok_test::HdriDir() + "/studio.exr");
    ASSERT_TRUE(image);
    int32_t width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 512);
    // Its channels are R, G and B.
    EXPECT_EQ(image->GetFormat(), 10);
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
    // Serves as a target for the test that makes an attribute claim 2 GB; changing it does not
    // touch anything that describes the pixels.
    header.insert("comments", Imf::StringAttribute("made by the platform test"));
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // A row holds 64·3 = 192 floats, so i / 192 is the row number, which shifts the pattern by
        // one step per row. For i = 192 the sum is 1345, its remainder by 29 is 11, and the value
        // is 2.75. With just 29 distinct values the data compresses well.
        pixels[i] = 0.25f * static_cast<float>((i * 7 + i / 192) % 29);
    }
    Imf::FrameBuffer frameBuffer;
    const char* names[] = {"R", "G", "B"};
    for (int k = 0; k < 3; ++k) {
        header.channels().insert(names[k], Imf::Channel(Imf::FLOAT));
        // The pixels are interleaved: channel k starts k floats in, 12 bytes lead to the same
        // channel of the next pixel, and 12·64 = 768 bytes to the next row.
        frameBuffer.insert(
            names[k],
            Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + k), 12, 12 * width));
    }
    {
        // Closed by the end of the scope, so that the file is complete when its bytes are read
        // back.
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(height);
    }
    return ReadFileBytes(path);
}

/// Offset of the value of the header attribute `name`; its 4-byte size is just before.
std::size_t AttributeValue(const Bytes& file, const std::string& name) {
    // A header attribute is stored as name, zero byte, type name, zero byte, 4-byte size, value.
    // Searching with the closing zero keeps a longer name that merely starts the same from
    // matching.
    const std::string key = name + '\0';
    const auto at = std::search(file.begin(), file.end(), key.begin(), key.end());
    EXPECT_NE(at, file.end()) << name;
    std::size_t offset = static_cast<std::size_t>(at - file.begin()) + key.size();
    while (file[offset] != 0) {  // the type name
        ++offset;
    }
    // Skips the zero after the type name and the 4-byte size. For dataWindow, whose type is box2i,
    // the value starts 11 + 6 + 4 = 21 bytes after the start of the name.
    return offset + 1 + 4;
}

// Overwrites four bytes in place, so the file keeps its length and the later offsets stay valid.
// OpenEXR integers are little-endian and the copy uses host order, so this presumes a
// little-endian host; offset + 4 must lie within the file.
void PutInt32(Bytes& file, std::size_t offset, int32_t value) {
    std::memcpy(file.data() + offset, &value, 4);
}

TEST_F(ImageFile, RefusesTruncatedExr) {
    const std::string path = File("truncated.exr");
    for (const Imf::Compression compression : {Imf::ZIP_COMPRESSION, Imf::NO_COMPRESSION}) {
        const Bytes whole = PatternedExr(File("whole.exr"), compression);
        // A control: the complete file must load, or the refusals below would prove nothing about
        // truncation.
        ASSERT_TRUE(Load(File("whole.exr")));
        // The cuts fall after the 4-byte magic number, at byte 30 early in the header, at a
        // quarter and half of the file, and just before its end. Losing a single byte must be
        // enough for a refusal, not for an image with missing rows.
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
        std::function<void(Bytes&)> corrupt;
    };
    // Offsets count from an attribute's value. Four bytes before it lies its size, so the channel
    // list is cut to 5 bytes. A data window is min x, min y, max x, max y, so +8 is max x, and −10
    // puts it left of min x = 0. Byte 4 of the file, just after the magic number, holds the
    // version.
    const Case cases[] = {
        {"compressed data overwritten",
         [](Bytes& b) {
             // Overwrites 64 bytes in the middle of the file. The ZIP chunk they hit no longer
             // decompresses, and the reader must report that rather than return part of an image.
             std::fill(b.begin() + b.size() / 2, b.begin() + b.size() / 2 + 64, 0xA5);
         }},
        {"channel list cut short",
         [](Bytes& b) { PutInt32(b, AttributeValue(b, "channels") - 4, 5); }},
        {"unknown version", [](Bytes& b) { b[4] = 7; }},
        {"data window inverted",
         [](Bytes& b) { PutInt32(b, AttributeValue(b, "dataWindow") + 8, -10); }},
        {"pixels replaced by text",
         [](Bytes& b) {
             const std::size_t start = b.size() / 3;
             for (std::size_t i = start; i < b.size(); ++i) {
                 b[i] = static_cast<unsigned char>('a' + i % 26);
             }
         }},
    };
    for (const Case& c : cases) {
        // Each case damages a new copy, so the faults do not add up.
        Bytes bytes = whole;
        c.corrupt(bytes);
        WriteFileBytes(path, bytes);
        EXPECT_FALSE(Load(path)) << c.label;
    }
}

TEST_F(ImageFile, RefusesExrClaimingEnormousSizeWithoutAllocating) {
    const std::string path = File("enormous.exr");
    const Bytes scanlines = PatternedExr(File("scanlines.exr"), Imf::ZIP_COMPRESSION);
    // The tiled sample is a valid 16 x 16 file with 8 x 8 tiles; the cases below change only its
    // window or its tile size.
    WriteExrWithLibrary(File("tiles.exr"), 16, 16, {0, 0}, Imf::ZIP_COMPRESSION,
                        {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, true);
    const Bytes tiles = ReadFileBytes(File("tiles.exr"));
    struct Case {
        const char* label;
        const Bytes* file;
        std::function<void(Bytes&)> claim;
    };
    // Builds a function that moves the far corner of the window. The corners are inclusive, so
    // 59999 claims a width of 60000; as floats in three channels, 60000 x 60000 pixels would take
    // 43.2 GB.
    const auto window = [](int32_t maxX, int32_t maxY) {
        return [=](Bytes& b) {
            PutInt32(b, AttributeValue(b, "dataWindow") + 8, maxX);
            PutInt32(b, AttributeValue(b, "dataWindow") + 12, maxY);
        };
    };
    // Different fields can drive an allocation. A window drives the pixel buffer; 1 x 1 tiles
    // drive the offset table, where 60000·30000 entries of 8 bytes come to 14.4 GB; a huge tile
    // drives the tile buffer even for a 16 x 16 image; and an attribute's size drives the header
    // reader.
    const Case cases[] = {
        {"60000 x 60000", &scanlines, window(59999, 59999)},
        {"65535 x 32768 (over 2^31 pixels)", &scanlines, window(65534, 32767)},
        {"2^30 wide", &scanlines, window(1 << 30, 47)},
        {"2^30 high", &scanlines, window(63, 1 << 30)},
        {"60000 x 30000 in 1 x 1 tiles", &tiles,
         [&](Bytes& b) {
             window(59999, 29999)(b);
             // The tile description begins with the tile width and height, 4 bytes each.
             PutInt32(b, AttributeValue(b, "tiles"), 1);
             PutInt32(b, AttributeValue(b, "tiles") + 4, 1);
         }},
        {"tiles of 65535 x 65535", &tiles,
         [](Bytes& b) {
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
        ExpectRefusedCheaply(path, c.label);
    }
}

// Radiance RGBE files made by hand

std::string RgbeHeader(const char* magic, int32_t width, int32_t height) {
    // A blank line ends the header, and the size line follows with the height first. -Y means that
    // rows run from top to bottom and +X that pixels run from left to right.
    return std::string(magic) + "\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) +
           " +X " + std::to_string(width) + "\n";
}

/// 3 x 2 pixels stored flat (widths below 8 are never run-length coded). stb decodes
/// (m0, m1, m2, e) as m · 2^(e − 136).
Bytes FlatRgbe(const char* magic) {
    Bytes file = BytesOf(RgbeHeader(magic, 3, 2));
    // An exponent byte of 0 means black. The second pixel decodes with 2^(131 − 136) = 1/32, so
    // 200 becomes 6.25 and 100 becomes 3.125.
    const unsigned char pixels[6][4] = {{128, 64, 32, 129}, {200, 100, 0, 131},
                                        {0, 0, 0, 0},       {255, 1, 128, 136},
                                        {16, 32, 48, 129},  {128, 128, 128, 140}};
    for (const auto& pixel : pixels) {
        file.insert(file.end(), pixel, pixel + 4);
    }
    return file;
}

// The decoded FlatRgbe pixels, top row first, indexed by y·3 + x. They are exact in float, so the
// test can compare bits.
const float kFlatRgbeValues[6][3] = {{1.0f, 0.5f, 0.25f},     {6.25f, 3.125f, 0.0f},
                                     {0.0f, 0.0f, 0.0f},      {255.0f, 1.0f, 128.0f},
                                     {0.125f, 0.25f, 0.375f}, {2048.0f, 2048.0f, 2048.0f}};

/// One scanline of 10 pixels, run-length coded: red and blue as runs, green as a dump.
Bytes RunLengthRgbe() {
    Bytes file = BytesOf(RgbeHeader("#?RADIANCE", 10, 1));
    // A coded row opens with 2, 2 and the row length in two bytes, high byte first: 0·256 + 10.
    // The four components then follow one after another, each for the whole row.
    const unsigned char scanline[] = {2, 2, 0, 10};
    file.insert(file.end(), scanline, scanline + 4);
    // A count above 128 is a run of count − 128 copies of the next byte; a smaller one announces
    // that many literal bytes. Here ten copies of 128 follow from two bytes.
    file.insert(file.end(), {128 + 10, 128});  // red: run of 10
    file.push_back(10);                        // green: dump of 10
    for (unsigned char i = 0; i < 10; ++i) {
        // With the shared exponent 129 a byte is worth 1/128, so green at pixel i is 16·i/128 =
        // 0.125·i.
        file.push_back(static_cast<unsigned char>(16 * i));
    }
    file.insert(file.end(), {128 + 10, 64});   // blue
    file.insert(file.end(), {128 + 10, 129});  // exponent
    return file;
}

TEST_F(ImageFile, ReadsRgbe) {
    const std::string path = File("image.hdr");
    // Both signatures are in use for this format and must be accepted alike.
    for (const char* magic : {"#?RADIANCE", "#?RGBE"}) {
        WriteFileBytes(path, FlatRgbe(magic));
        ExpectPixels(
            Load(path), 3, 2, 10,
            [](int32_t x, int32_t y, int32_t k) { return kFlatRgbeValues[y * 3 + x][k]; }, magic);
    }
    WriteFileBytes(path, RunLengthRgbe());
    ExpectPixels(
        Load(path), 10, 1, 10,
        [](int32_t x, int32_t, int32_t k) {
            // Red is 128/128, green rises by 0.125 per pixel and blue is 64/128, all exact.
            const float values[] = {1.0f, 0.125f * static_cast<float>(x), 0.5f};
            return values[k];
        },
        "run-length");
}

TEST_F(ImageFile, RefusesTruncatedRgbe) {
    const std::string path = File("truncated.hdr");
    for (const Bytes& whole : {FlatRgbe("#?RADIANCE"), RunLengthRgbe()}) {
        // The dropped bytes include the end of the data only: the flat file has 24 bytes of pixels
        // and the coded one 21, so even 12 bytes less leaves the header whole.
        for (const std::size_t drop : {std::size_t{1}, std::size_t{3}, std::size_t{12}}) {
            WriteFileBytes(path, Bytes(whole.begin(), whole.end() - static_cast<long>(drop)));
            EXPECT_FALSE(Load(path)) << "without the last " << drop << " of " << whole.size();
        }
        const std::size_t header = RgbeHeader("#?RADIANCE", 3, 2).size();
        // Cutting 5 bytes before the end of the 3 x 2 header leaves its size line at "-Y 2 ", with
        // no width. In the run-length file, whose header is one byte longer, the cut falls at the
        // same place.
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
    // The offsets count from the end of the header: 0 to 3 are the row marker, 4 and 5 the red
    // run, and 6 is the green dump count. Each of these three variants changes one byte of a valid
    // file.
    Bytes overlongRun = RunLengthRgbe();
    overlongRun[RgbeHeader("#?RADIANCE", 10, 1).size() + 4] = 128 + 20;  // a run past the row
    Bytes wrongRowLength = RunLengthRgbe();
    // The marker now says 9 pixels while the size line says 10, so the two disagree.
    wrongRowLength[RgbeHeader("#?RADIANCE", 10, 1).size() + 3] = 9;
    Bytes zeroCount = RunLengthRgbe();
    // A count of zero makes no progress through the row, so it must be refused and not looped
    // over.
    zeroCount[RgbeHeader("#?RADIANCE", 10, 1).size() + 6] = 0;  // a dump of no bytes
    Bytes otherFormat = BytesOf("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 2 +X 3\n");
    // Adds 24 bytes, which is 3·2 pixels of 4 bytes, so that the file is refused for its header
    // and not for being too short.
    otherFormat.resize(otherFormat.size() + 24, 100);
    Bytes otherLayout = BytesOf("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Z 2 +X 3\n");
    otherLayout.resize(otherLayout.size() + 24, 100);
    Bytes zeroSize = BytesOf(RgbeHeader("#?RADIANCE", 0, 2));
    zeroSize.resize(zeroSize.size() + 24, 100);
    // The pairs hold pointers, so the initialiser list does not copy the byte vectors, which live
    // until the end of the test.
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
    // Some claims are large in bytes, 30000 x 8000 needing 2.88 GB as floats; others are just more
    // than the file can hold. 10 x 100000 is a modest image, but its row markers alone would take
    // 400000 bytes, and 4096 are there.
    for (const auto& [width, height] :
         {std::pair{60000, 60000}, std::pair{40000, 40000}, std::pair{10, 100000},
          std::pair{30000, 8000}, std::pair{4, 50000000}}) {
        Bytes file = BytesOf(RgbeHeader("#?RADIANCE", width, height));
        file.resize(file.size() + 4096, 0x80);
        WriteFileBytes(path, file);
        ExpectRefusedCheaply(path, std::to_string(width) + " x " + std::to_string(height));
    }
}

// PFM files made by hand

/// A 3 x 2 PFM whose pixel (x, y) holds PfmValue(x, y, k); rows bottom first.
Bytes MakePfm(const std::string& header, int32_t fileChannels, bool littleEndian) {
    Bytes file = BytesOf(header);
    // PFM stores the bottom row first, so y counts down. The first float in the file is the one
    // for pixel (0, 1): 0 + 10 − 3 = 7.
    for (int32_t y = 1; y >= 0; --y) {
        for (int32_t x = 0; x < 3; ++x) {
            for (int32_t k = 0; k < fileChannels; ++k) {
                AppendFloat(file, static_cast<float>(x) + 10.0f * y + 0.25f * k - 3.0f,
                            littleEndian);
            }
        }
    }
    return file;
}

// Must stay in step with the expression in MakePfm. Pixel (2, 1), channel 1, is 2 + 10 + 0.25 − 3
// = 9.25, and pixel (0, 0) starts at −3, so negative values are read as well. All are exact in
// float.
float PfmValue(int32_t x, int32_t y, int32_t k) {
    return static_cast<float>(x) + 10.0f * y + 0.25f * k - 3.0f;
}

TEST_F(ImageFile, ReadsPfm) {
    const std::string path = File("image.pfm");
    // The sign of the scale gives the byte order: negative is little endian, positive big endian.
    WriteFileBytes(path, MakePfm("PF\n3 2\n-1.0\n", 3, true));
    ExpectPixels(Load(path), 3, 2, 10, PfmValue, "colour, little endian");
    WriteFileBytes(path, MakePfm("PF\n3 2\n1.0\n", 3, false));
    ExpectPixels(Load(path), 3, 2, 10, PfmValue, "colour, big endian");
    // Any white space may separate the header fields. The scale of −0.5 must not change the
    // values: only its sign is used.
    WriteFileBytes(path, MakePfm("PF 3 2 -0.5\n", 3, true));
    ExpectPixels(Load(path), 3, 2, 10, PfmValue, "header on one line");
    // Pf has one channel per pixel, which the reader must repeat into red, green and blue, so the
    // result still has format 10.
    WriteFileBytes(path, MakePfm("Pf\n3 2\n-1\n", 1, true));
    ExpectPixels(
        Load(path), 3, 2, 10, [](int32_t x, int32_t y, int32_t) { return PfmValue(x, y, 0); },
        "grey");
}

TEST_F(ImageFile, RefusesTruncatedCorruptAndEnormousPfm) {
    const std::string path = File("bad.pfm");
    const Bytes whole = MakePfm("PF\n3 2\n-1.0\n", 3, true);
    WriteFileBytes(path, Bytes(whole.begin(), whole.end() - 1));
    EXPECT_FALSE(Load(path)) << "one byte short";
    // Eight bytes keep "PF\n3 2\n-", so the scale breaks off after its sign.
    WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + 8));
    EXPECT_FALSE(Load(path)) << "header cut";

    // Each header has one defect: a height that is no number, a zero scale, which has no sign to
    // give the byte order, a negative width, no space after PF, a scale that is not a number, a
    // zero width, and a letter stuck to the scale.
    for (const char* header :
         {"PF\n3 x\n-1.0\n", "PF\n3 2\n0\n", "PF\n-3 2\n-1.0\n", "PF3 2\n-1.0\n", "PF\n3 2\nnan\n",
          "PF\n0 2\n-1.0\n", "PF\n3 2\n-1.0x\n"}) {
        WriteFileBytes(path, MakePfm(header, 3, true));
        EXPECT_FALSE(Load(path)) << "header " << header;
    }

    // The last width does not fit in 32 bits and must not wrap round to a plausible one. The grey
    // 100000 x 10 image would need just 4 MB, so it must be refused for the missing data: the file
    // holds 4096 bytes of it.
    for (const char* header : {"PF\n60000 60000\n-1.0\n", "PF\n30000 30000\n-1.0\n",
                               "Pf\n100000 10\n-1.0\n", "PF\n99999999999 1\n-1.0\n"}) {
        Bytes file = BytesOf(header);
        file.resize(file.size() + 4096, 0);
        WriteFileBytes(path, file);
        ExpectRefusedCheaply(path, header);
    }
}

// Covers paths that cannot be read as a file, namely a missing one, a directory and an empty
// string, and then files that open but hold nothing or plain text.
TEST_F(ImageFile, RefusesWhatIsNoImageFile) {
    EXPECT_FALSE(Load(File("missing.exr")));
    EXPECT_FALSE(Load(dir_.path()));
    EXPECT_FALSE(Load(""));
    WriteFileBytes(File("empty.hdr"), {});
    EXPECT_FALSE(Load(File("empty.hdr")));
    WriteFileBytes(File("text.exr"), BytesOf("just some text, not an image\n"));
    EXPECT_FALSE(Load(File("text.exr")));
}

TEST_F(ImageFile, CreateFromFileTakesOnlyKnownStateAndFlags) {
    const std::string path = File("image.pfm");
    WriteFileBytes(path, MakePfm("PF\n3 2\n-1.0\n", 3, true));
    const ZOKString name(path.c_str());
    EXPECT_TRUE(ImageRef(ZOKPixelImage::CreateFromFile(name, ZOKReadOnly, 0)));
    EXPECT_TRUE(ImageRef(ZOKPixelImage::CreateFromFile(name, ZOKReadWriteState, 0)));
    // The same valid file is used throughout, so a refusal here can come only from the flag, and
    // the next one only from the state.
    EXPECT_FALSE(ImageRef(ZOKPixelImage::CreateFromFile(name, ZOKReadOnly, 1)));
    EXPECT_FALSE(
        ImageRef(ZOKPixelImage::CreateFromFile(name, static_cast<ZOKReadOnlyState>(7), 0)));
}

// Writing

TEST_F(ImageFile, WriteThenReadRoundTrips) {
    // A format may store less than the image has, so the expected format after reading is listed
    // separately: PFM and HDR drop alpha, and four channels come back as three.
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
        // RGBE has no sign, so the HDR cases use positive values only.
        ImageRef image = MakeRandomImage(c.width, c.height, c.channels, seed++, !exact);
        if (exact) {
            // What a float file must carry through unchanged
            float* data = image->GetPixelData();
            // Minus zero, a NaN with a payload, infinity and the smallest denormal. In a
            // four-channel image index 3 is the first pixel's alpha, which PFM drops, so the last
            // special value goes to index 4, where it is compared in all the exact cases.
            data[0] = FloatFromBits(0x80000000u);
            data[1] = FloatFromBits(0x7fc12345u);
            data[2] = std::numeric_limits<float>::infinity();
            data[4] = FloatFromBits(0x00000001u);
        }
        // The suffix is the format name in capitals, "round-trip.EXR" for instance, and Load must
        // still recognise the file.
        const std::string path = File(std::string("round-trip.") + c.format);
        // Stops the test on a failed write, since reading the path back would then say nothing
        // about the round trip.
        ASSERT_EQ(Write(*image.get(), c.format, path), 0) << c.format;
        ImageRef read = Load(path);
        const std::string label = std::string(c.format) + ", " + std::to_string(c.channels) +
                                  " channels, " + std::to_string(c.width) + " wide";
        if (exact) {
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
                    // 1/128 of it. The smaller channels share its exponent and so its step, which
                    // is why the tolerance does not depend on the channel's own value.
                    ASSERT_NEAR(out[k], in[k], largest / 128.0f)
                        << label << ": pixel " << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

TEST_F(ImageFile, HdrWriteClampsWhatRgbeCannotHold) {
    // The largest value RGBE can hold, with mantissa 255 and exponent 255: 255 · 2^(255 − 136),
    // about 1.69e38. The input 3e38 is a finite float above that, so it must be clamped like
    // infinity.
    const float largest = 255.0f / 256.0f * std::exp2(127.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pixels of (value, 2, 0.5) in a 9 x 1 image: the run-length coder is used.
    const float values[] = {-1.0f, nan, inf, -inf, 3e38f, 1.0f, -0.0f, 0.0f, 2.0f};
    // Negative values, minus infinity and NaN become 0, while plus infinity and 3e38 become the
    // largest value. A clamped channel must leave the other two channels of its pixel alone.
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
        // The tolerance follows the brightest channel, and green is 2, so the scale is at least 2
        // even where red is 0.
        const float scale = std::max(expected[x], 2.0f);
        EXPECT_NEAR(pixel[0], expected[x], scale / 128.0f) << "pixel " << x << " red";
        // Next to a red of about 1.69e38 the shared exponent leaves no room for 2, so green is
        // checked only where red is small.
        if (expected[x] < 1e30f) {
            EXPECT_NEAR(pixel[1], 2.0f, scale / 128.0f) << "pixel " << x << " green";
        }
    }
}

TEST_F(ImageFile, WriteReplacesExistingFileAndLeavesNoTemporary) {
    const std::string path = File("out.exr");
    WriteFileBytes(path, BytesOf("old contents"));
    // The file keeps the name out.exr for all four formats: the format argument chooses what is
    // written, and Load must go by the contents and not by the suffix. Lower case is accepted too.
    for (const char* format : {"EXR", "HDR", "PFM", "pfm"}) {
        ImageRef image = MakeRandomImage(9, 4, 3, 3, true);
        ASSERT_EQ(Write(*image.get(), format, path), 0) << format;
        EXPECT_TRUE(Load(path)) << format;
        // The listing must hold the target alone, so a temporary file left behind under any name
        // fails the test.
        EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"out.exr"}) << format;
    }
}

TEST_F(ImageFile, FailedWriteLeavesTargetIntactAndNoTemporary) {
    ImageRef image = MakeRandomImage(9, 4, 4, 3);
    const std::string existing = File("existing.pfm");
    const Bytes existingBytes = BytesOf("an existing file that must survive");
    WriteFileBytes(existing, existingBytes);
    std::filesystem::create_directory(File("a-directory"));
    // Gives the directory contents, so the listing below shows whether a failed write removed or
    // replaced it.
    WriteFileBytes(File("a-directory/inside"), BytesOf("inside"));
    // Recorded after the setup and before the first failing write; the comparison at the end
    // covers all the failures at once.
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
    // An empty image is valid in memory, but there is nothing to store, so each writer must refuse
    // it without touching the target.
    ImageRef empty(ZOKPixelImage::Create(0, 3, 10));
    for (const char* format : {"EXR", "HDR", "PFM"}) {
        EXPECT_NE(Write(*empty.get(), format, existing), 0) << format;
    }

    EXPECT_EQ(ReadFileBytes(existing), existingBytes);
    EXPECT_EQ(DirectoryEntries(dir_.path()), entries);
}

#if defined(__linux__)
/// Caps the size of files this process writes, for the lifetime of the object; writes beyond
/// it fail with EFBIG instead of raising SIGXFSZ.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        // Ignoring the signal comes first: its default action ends the process, and it is raised
        // by a write beyond the limit.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit capped = previous_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        capped.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    ~FileSizeCap() {
        // Undone in reverse order, so the signal stays ignored for as long as the cap is in force.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // False when the limit could not be set; the test checks it, as the write would otherwise be
    // expected to fail without a reason.
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

TEST_F(ImageFile, WriteFailingMidwayLeavesTargetIntactAndNoTemporary) {
    // The pixels are 240000 bytes as floats and random enough not to compress to anything near the
    // cap of 2000, so each format runs into it while writing.
    ImageRef image = MakeRandomImage(200, 100, 3, 21, true);
    const std::string existing = File("existing.out");
    const Bytes existingBytes = BytesOf("must survive");
    WriteFileBytes(existing, existingBytes);
    for (const char* format : {"EXR", "HDR", "PFM"}) {
        int32_t result = 0;
        {
            // The inner scope lifts the cap before the results are checked, so that the test's own
            // output is not limited by it. The status is kept in a variable declared outside for
            // that reason.
            FileSizeCap cap(2000);
            ASSERT_TRUE(cap.active());
            result = Write(*image.get(), format, existing);
        }
        EXPECT_NE(result, 0) << format;
        // The target must hold its old bytes, not the first 2000 of the new file, so a writer may
        // not write into it directly.
        EXPECT_EQ(ReadFileBytes(existing), existingBytes) << format;
        EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"existing.out"})
            << format;
    }
}
#endif

// Maths

TEST(Math, PiIsDoublePi) {
    // An EXPECT_EQ on the doubles would do for equal values; comparing bits keeps to the way this
    // file checks exact results.
    EXPECT_EQ(Bits(ZOKPI), Bits(std::numbers::pi));
}

TEST(Math, SphericalCoordinatesPutZUp) {
    struct Case {
        double radius, phi, theta;
        double x, y, z;
    };
    // The cases use multiples of this angle for the axes. In doubles its cosine is not quite 0,
    // which is why the checks below allow an error of 1e-15 times the radius.
    const double half = ZOKPI / 2;
    const Case cases[] = {
        {1.0, 0.0, 0.0, 1.0, 0.0, 0.0},   // +X
        {2.0, half, 0.0, 0.0, 2.0, 0.0},  // azimuth towards +Y
        {1.0, 0.0, half, 0.0, 0.0, 1.0},  // the zenith
        {1.0, ZOKPI, ZOKPI / 4, -std::sqrt(0.5), 0.0, std::sqrt(0.5)},
        {3.0, -half, -ZOKPI / 6, 0.0, -1.5 * std::sqrt(3.0), -1.5},
    };
    for (const Case& c : cases) {
        ZOKMathDirection d;
        d.SetSphericalCoord(c.radius, c.phi, c.theta);
        EXPECT_NEAR(d.x, c.x, 1e-15 * c.radius) << "phi " << c.phi << " theta " << c.theta;
        EXPECT_NEAR(d.y, c.y, 1e-15 * c.radius) << "phi " << c.phi << " theta " << c.theta;
        EXPECT_NEAR(d.z, c.z, 1e-15 * c.radius) << "phi " << c.phi << " theta " << c.theta;
    }
}

TEST(Math, SphericalCoordinatesMultiplyLeftToRight) {
    // Find angles where (r cos θ) cos φ and r (cos θ cos φ) round differently.
    int found = 0;
    // Tries angles in small steps until five are found where the grouping of the product matters.
    // The three step sizes differ, so radius, φ and θ all change from one try to the next.
    for (int i = 1; i < 2000 && found < 5; ++i) {
        const double radius = 1.0 + i * 1e-3;
        const double phi = i * 0.0071;
        const double theta = i * 0.0013;
        const double leftToRight = radius * std::cos(theta) * std::cos(phi);
        if (leftToRight == radius * (std::cos(theta) * std::cos(phi))) {
            continue;
        }
        ++found;
        ZOKMathDirection d;
        d.SetSphericalCoord(radius, phi, theta);
        // The checks are exact, so SetSphericalCoord has to form r cos θ first and multiply by cos
        // φ or sin φ afterwards; the other grouping would differ in the last bits.
        EXPECT_EQ(Bits(d.x), Bits(leftToRight)) << "i " << i;
        EXPECT_EQ(Bits(d.y), Bits(radius * std::cos(theta) * std::sin(phi))) << "i " << i;
        EXPECT_EQ(Bits(d.z), Bits(radius * std::sin(theta))) << "i " << i;
    }
    EXPECT_EQ(found, 5);
}

// Takes the expected components as doubles and the label for the message. Being exact to the sign
// of zero, it suits results that are known to the bit; the rotation about (1, 1, 1) uses
// EXPECT_NEAR instead.
void ExpectVector(const ZOKMathVector& v, double x, double y, double z, const char* label) {
    EXPECT_EQ(Bits(v.x), Bits(x)) << label << ": x is " << v.x;
    EXPECT_EQ(Bits(v.y), Bits(y)) << label << ": y is " << v.y;
    EXPECT_EQ(Bits(v.z), Bits(z)) << label << ": z is " << v.z;
}

TEST(Math, DefaultTransformationIsComputedIdentity) {
    const ZOKMathTransformation identity;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(identity.m[r][c], r == c ? 1.0 : 0.0) << r << "," << c;
        }
    }
    // The value 1e-300 must survive the multiplications and the added zeros, which would fail if
    // the sum passed through single precision.
    ExpectVector(identity * ZOKMathVector(1.5, -2.25, 1e-300), 1.5, -2.25, 1e-300, "plain");
    // Computed in full: (1·(−0) + 0·1) + 0·2 is +0.
    ExpectVector(identity * ZOKMathVector(-0.0, 1.0, 2.0), 0.0, 1.0, 2.0, "negative zero");
}

// Twelve different numbers make a swap of rows and columns visible: m[1][0] is the fifth argument,
// 4, where column order would put 2. The vector (1, 10, 100) then shows each row in the digits of
// the result, 321 for the row 1, 2, 3.
TEST(Math, TwelveNumbersAreRowMajorAndTranslationDoesNotMoveVectors) {
    const ZOKMathTransformation t(1, 2, 3, 100, 4, 5, 6, 200, 7, 8, 9, 300);
    EXPECT_EQ(t.m[0][3], 100.0);
    EXPECT_EQ(t.m[1][0], 4.0);
    EXPECT_EQ(t.m[2][2], 9.0);
    ExpectVector(t * ZOKMathVector(1, 10, 100), 321, 654, 987, "linear part only");
}

TEST(Math, RotationIsRodriguesAboutNormalisedAxis) {
    // About 6e-17 and not 0, because ZOKPI / 2 is a rounded number. The rotated axes must contain
    // this very value.
    const double c = std::cos(ZOKPI / 2);
    for (const double length : {1.0, 2.5}) {
        const ZOKMathTransformation r =
            ZOKMathTransformation::Rotation(ZOKMathVector(0, 0, length), ZOKPI / 2);
        ExpectVector(r * ZOKMathVector(1, 0, 0), c, 1.0, 0.0, "X goes to Y");
        ExpectVector(r * ZOKMathVector(0, 1, 0), -1.0, c, 0.0, "Y goes to -X");
        ExpectVector(r * ZOKMathVector(0, 0, 1), 0.0, 0.0, 1.0, "Z stays");
        for (int col = 0; col < 3; ++col) {
            EXPECT_EQ(r.m[col][3], 0.0);
        }
    }
    // A third of a turn about (1, 1, 1) cycles the axes.
    const ZOKMathTransformation cycle =
        ZOKMathTransformation::Rotation(ZOKMathVector(1, 1, 1), 2 * ZOKPI / 3);
    // The X axis goes to the Y axis. The normalised axis has components 1/√3, which are not exact,
    // so a small error is allowed.
    const ZOKMathVector y = cycle * ZOKMathVector(1, 0, 0);
    EXPECT_NEAR(y.x, 0.0, 1e-15);
    EXPECT_NEAR(y.y, 1.0, 1e-15);
    EXPECT_NEAR(y.z, 0.0, 1e-15);

    const ZOKMathTransformation none = ZOKMathTransformation::Rotation(ZOKMathVector(), 1.0);
    const ZOKMathTransformation identity;
    // A rotation about a default-constructed vector is expected to be the identity instead of NaN
    // from a division by a zero length.
    EXPECT_EQ(std::memcmp(none.m, identity.m, sizeof none.m), 0);
}

TEST(Math, CompositionAppliesRightOperandFirst) {
    // a: a quarter turn about Z, then (1, 2, 3); b: scales 2, 3, 4, then (5, 6, 7).
    const ZOKMathTransformation a(0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3);
    // Scaling by three different factors keeps the axes apart: in a b the factor 3 moves to row 0,
    // column 1, with the sign from a's quarter turn.
    const ZOKMathTransformation b(2, 0, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7);
    const ZOKMathTransformation ab = a * b;
    const double expected[3][4] = {{0, -3, 0, -5}, {2, 0, 0, 7}, {0, 0, 4, 10}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(ab.m[r][c], expected[r][c]) << r << "," << c;
        }
    }
    const ZOKMathVector v(0.5, -1.25, 2.0);
    const ZOKMathVector viaBoth = a * (b * v);
    // Vectors ignore the translation, so this compares only the linear parts; the table above has
    // already covered the last column.
    ExpectVector(ab * v, viaBoth.x, viaBoth.y, viaBoth.z, "(a b) v = a (b v)");
    const ZOKMathTransformation same = ZOKMathTransformation() * b;
    EXPECT_EQ(std::memcmp(same.m, b.m, sizeof b.m), 0);
}

TEST(Math, SinglePrecisionDirectionRoundsEachComponent) {
    const ZOKMathDirectionf d(ZOKMathDirection(0.0, 0.6, 0.8));
    EXPECT_EQ(Bits(d.x), Bits(0.0f));
    EXPECT_EQ(Bits(d.y), Bits(0.6f));
    EXPECT_EQ(Bits(d.z), Bits(0.8f));
    // The constructor takes red, green, blue and alpha in that order, and the four distinct values
    // would show any exchange.
    const ZOKVisColorf colour(1.0f, 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(colour.red, 1.0f);
    EXPECT_EQ(colour.green, 0.5f);
    EXPECT_EQ(colour.blue, 0.25f);
    EXPECT_EQ(colour.alpha, 0.125f);
}

// Strings

TEST(String, LengthInCharCountsCodePoints) {
    struct Case {
        const char* text;
        int32_t codePoints;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xc3\xa9", 1},                                      // é: 2 bytes
        {"\xe6\x97\xa5\xe6\x9c\xac", 2},                      // two 3-byte characters
        {"\xf0\x9f\x98\x80", 1},                              // an emoji: 4 bytes
        {"a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80/x.hdr", 10},  // mixed
    };
    for (const Case& c : cases) {
        ZOKUnicodeString text(c.text);
        EXPECT_EQ(text.GetLengthInChar(), c.codePoints) << c.text;
        EXPECT_STREQ(text.ConvertToChar(), c.text);
        // Text can arrive by construction, by assignment to an existing string or by copying, and
        // each way must keep it whole.
        ZOKUnicodeString assigned;
        assigned = c.text;
        EXPECT_EQ(assigned.GetLengthInChar(), c.codePoints) << c.text;
        const ZOKUnicodeString copy = assigned;
        EXPECT_STREQ(copy.ConvertToChar(), c.text);
    }
    EXPECT_EQ(ZOKUnicodeString().GetLengthInChar(), 0);
}

TEST(String, NullTextIsEmpty) {
    // A typed variable makes the calls below choose the const char* versions, which a bare nullptr
    // might not.
    const char* none = nullptr;
    ZOKUnicodeString unicode(none);
    EXPECT_EQ(unicode.GetLengthInChar(), 0);
    EXPECT_STREQ(unicode.ConvertToChar(), "");
    // Set to a text first, so that the null assignment has something to clear; without this step a
    // do-nothing assignment would pass.
    unicode = "x";
    unicode = none;
    EXPECT_STREQ(unicode.ConvertToChar(), "");

    ZOKString text(none);
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_STREQ(text.GetBuffer(), "");
    text = "HDR";
    EXPECT_EQ(text.GetLength(), 3);
    EXPECT_STREQ(text.GetBuffer(), "HDR");
    // Assigning null must empty the string again, as for the Unicode class, and GetBuffer must
    // still return a valid empty text.
    text = none;
    EXPECT_STREQ(text.GetBuffer(), "");
}

}  // namespace

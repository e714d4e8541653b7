// hdri-lights end to end: the processed OpenEXR image's pixel type, compression and header,
// and the preview's width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPreviewImage.h>
#include <ImfStringAttribute.h>
#include <stb_image.h>

#include "../test_support.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::RunTool;
using tool_test::TempDir;
using tool_test::ToolRun;

// Runs the extract command and checks what it leaves on disk by reopening the files with OpenEXR
// or stb_image. WriteTaggedExr makes an input whose header carries attributes and a thumbnail, and
// ReadExrRgb reads a result back as floats whatever type it stores. The first test takes its
// expected pixels from a PFM written by one reference run and holds each row of kExrCases against
// them. The other tests cover the half range, the loss of negative values and the preview size.
// Files written here go to temporary directories that vanish with their scope.
std::string Describe(const ToolRun& run) {
    return "exit code " + std::to_string(run.exitCode) + "\n--- stderr:\n" + run.err;
}

/// Writes `image` as a 32-bit float RGB OpenEXR file with extra attributes, as a studio's
/// HDRI might carry its owner, notes and a thumbnail.
void WriteTaggedExr(const std::string& path, ZOKPixelImage* image) {
    int32_t width = 0;
    int32_t height = 0;
    image->GetSize(width, height);
    Imf::Header header(width, height);
    header.insert("owner", Imf::StringAttribute("the studio"));
    header.insert("shotNote", Imf::StringAttribute("noon, clear sky"));
    // Only the presence of a thumbnail matters to the test, so its pixels stay at their defaults.
    header.setPreviewImage(Imf::PreviewImage(4, 2));
    // PIZ differs from the ZIP expected by default, so a run that merely passed the input's
    // compression on would fail the first row of kExrCases.
    header.compression() = Imf::PIZ_COMPRESSION;
    const char* names[] = {"R", "G", "B"};
    Imf::FrameBuffer frame;
    // The stride follows the image's own channel count, so a fourth channel is stepped over and
    // never written.
    const std::size_t channels = static_cast<std::size_t>(image->GetChannelCount());
    char* base = reinterpret_cast<char*>(image->GetPixelData());
    for (std::size_t k = 0; k < 3; ++k) {
        header.channels().insert(names[k], Imf::Channel(Imf::FLOAT));
        // Each slice starts at channel k of the first pixel. With 4 channels and a width of 1024,
        // the steps are 16 bytes to the next pixel and 16384 to the next row.
        frame.insert(names[k],
                     Imf::Slice(Imf::FLOAT, base + k * sizeof(float), channels * sizeof(float),
                                channels * sizeof(float) * static_cast<std::size_t>(width)));
    }
    // The header must be complete by now, because OutputFile takes it on construction and channels
    // added later would not reach the file.
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
}

/// The R, G, B values of an OpenEXR file, row by row, as floats.
std::vector<float> ReadExrRgb(const std::string& path, const Imf::Header** header,
                              Imf::InputFile& file) {
    // The window's corners are inclusive, hence the + 1: 0 to 1023 is a width of 1024.
    const Imath::Box2i window = file.header().dataWindow();
    const std::size_t width = static_cast<std::size_t>(window.max.x - window.min.x + 1);
    const std::size_t height = static_cast<std::size_t>(window.max.y - window.min.y + 1);
    std::vector<float> values(width * height * 3);
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B"};
    for (std::size_t k = 0; k < 3; ++k) {
        // OpenEXR adds the absolute pixel coordinates to this base, so the buffer fits files whose
        // data window starts at (0, 0). Asking for FLOAT makes the library widen half channels
        // while reading.
        frame.insert(names[k], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data() + k),
                                          3 * sizeof(float), 3 * sizeof(float) * width));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    *header = &file.header();
    (void)path;
    // The header handed out belongs to `file`, which is why the caller supplies the file and must
    // keep it open while using the pointer.
    return values;
}

// One run of the tool and what its file must show. A null option is left off the command line, so
// that row pins down the default.
struct ExrCase {
    const char* pixelType;    // nullptr: the default
    const char* compression;  // nullptr: the default
    Imf::PixelType type;
    Imf::Compression expected;
    // Chooses between a bit-for-bit comparison and a tolerance. Half with ZIP or PIZ still counts
    // as lossless, since the rounding to half is applied to the expected value first.
    bool lossless;
};

// Some rows spell the option values in capitals, so the tool has to accept either case. The DWA
// compressions lose detail even with float pixels.
const ExrCase kExrCases[] = {
    {nullptr, nullptr, Imf::FLOAT, Imf::ZIP_COMPRESSION, true},
    {"float", "none", Imf::FLOAT, Imf::NO_COMPRESSION, true},
    {"float", "piz", Imf::FLOAT, Imf::PIZ_COMPRESSION, true},
    {"half", nullptr, Imf::HALF, Imf::ZIP_COMPRESSION, true},
    {"HALF", "piz", Imf::HALF, Imf::PIZ_COMPRESSION, true},
    {"half", "dwaa", Imf::HALF, Imf::DWAA_COMPRESSION, false},
    {"half", "DWAB", Imf::HALF, Imf::DWAB_COMPRESSION, false},
    {"float", "dwab", Imf::FLOAT, Imf::DWAB_COMPRESSION, false},
};

TEST(ToolExrOutput, PixelTypeAndCompressionRoundTripAndTheHeaderIsCarried) {
    TempDir dir;
    zok_test::ImageRef studio(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/studio.exr").c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(studio);
    const std::string input = dir / "tagged.exr";
    WriteTaggedExr(input, studio.get());
    const std::string exact = dir / "exact.pfm";
    // The reference goes to PFM, which holds 32-bit floats uncompressed, so no rounding enters the
    // expected values.
    const ToolRun reference = RunTool({"extract", input, "--output", exact});
    ASSERT_EQ(reference.exitCode, 0) << Describe(reference);
    zok_test::ImageRef processed(
        ZOKPixelImage::CreateFromFile(ZOKString(exact.c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(processed);
    const std::vector<float> expected = zok_test::PixelsOf(processed.get());

    for (const ExrCase& c : kExrCases) {
        const std::string label = std::string(c.pixelType ? c.pixelType : "default") + "/" +
                                  (c.compression ? c.compression : "default");
        // The name is the same for each row, so from the second row on the tool also has to
        // replace an existing output.
        const std::string output = dir / "out.exr";
        std::vector<std::string> arguments = {"extract", input, "--output", output};
        if (c.pixelType != nullptr) {
            arguments.insert(arguments.end(), {"--pixel-type", c.pixelType});
        }
        if (c.compression != nullptr) {
            arguments.insert(arguments.end(), {"--compression", c.compression});
        }
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << label << "\n" << Describe(run);

        Imf::InputFile file(output.c_str());
        const Imf::Header* header = nullptr;
        const std::vector<float> values = ReadExrRgb(output, &header, file);
        EXPECT_EQ(header->compression(), c.expected) << label;
        // findChannel returns null for a missing channel, so the assertion has to come before the
        // type is read.
        for (const char* name : {"R", "G", "B"}) {
            ASSERT_NE(header->channels().findChannel(name), nullptr) << label;
            EXPECT_EQ(header->channels().findChannel(name)->type, c.type) << label << " " << name;
        }
        // The input's own attributes come along; the run says who wrote the file and how
        const auto* owner = header->findTypedAttribute<Imf::StringAttribute>("owner");
        const auto* note = header->findTypedAttribute<Imf::StringAttribute>("shotNote");
        ASSERT_NE(owner, nullptr) << label;
        ASSERT_NE(note, nullptr) << label;
        EXPECT_EQ(owner->value(), "the studio");
        EXPECT_EQ(note->value(), "noon, clear sky");
        // The thumbnail shows the source with its lights, which the processed image no longer has
        EXPECT_FALSE(header->hasPreviewImage()) << label;
        const auto* tool = header->findTypedAttribute<Imf::StringAttribute>("hdriLightsTool");
        const auto* settings =
            header->findTypedAttribute<Imf::StringAttribute>("hdriLightsSettings");
        ASSERT_NE(tool, nullptr) << label;
        ASSERT_NE(settings, nullptr) << label;
        // rfind with position 0 can match only at the start, so a result of 0 means the text
        // begins with the tool's name.
        EXPECT_EQ(tool->value().rfind("hdri-lights ", 0), 0u) << tool->value();
        // No run here passes a threshold, so the recorded settings must include values left at
        // their defaults.
        EXPECT_NE(settings->value().find("\"threshold\": 1.4"), std::string::npos);

        // Float lossless is the exact result; half rounds each value of it once
        ASSERT_EQ(values.size(), expected.size()) << label;
        // Differences are counted rather than checked one by one, so a bad file gives one failure
        // and not one for each value.
        std::size_t nDiffering = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The round trip through _Float16 gives what a half channel can hold: 0.1 becomes
            // 0.0999755859375.
            const float want = c.type == Imf::HALF
                                   ? static_cast<float>(static_cast<_Float16>(expected[i]))
                                   : expected[i];
            if (c.lossless) {
                // Comparing bytes also tells -0 from 0, which == would treat as equal.
                nDiffering += std::memcmp(&values[i], &want, sizeof(float)) != 0 ? 1 : 0;
            } else {
                // The margin is 5% of the value plus 0.01, so 2.0 may be off by 0.11. The fixed
                // part keeps values near zero from needing an almost exact match.
                nDiffering += std::fabs(values[i] - want) > 0.05f * std::fabs(want) + 0.01f;
            }
        }
        EXPECT_EQ(nDiffering, 0u) << label;
    }
}

TEST(ToolExrOutput, HalfRefusesValuesBeyondItsRangeAndWritesNothing) {
    TempDir dir;
    // A pixel far brighter than half can hold, left in place by --mode none
    zok_test::ImageRef sky = zok_test::MakeImage(64, 32, 3, [](int32_t x, int32_t y) {
        // One pixel with three channels at 1e6 is what makes the message below count 3 values.
        return x == 5 && y == 5 ? zok_test::Rgb{1e6f, 1e6f, 1e6f} : zok_test::Rgb{0.2f, 0.2f, 0.2f};
    });
    const std::string input = dir / "sky.pfm";
    ASSERT_EQ(sky->WriteToFile(ZOKString("PFM"), ZOKString(input.c_str())), 0);
    const ToolRun run = RunTool({"extract", input, "--mode", "none", "--output", dir / "o.exr",
                                 "--pixel-type", "half", "--json", dir / "o.json"});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.err.find("o.exr: 3 values are beyond the half-float range (65504)"),
              std::string::npos)
        << Describe(run);
    // The JSON was asked for too, yet neither it nor a temporary file may remain: a refused image
    // stops the whole set of outputs.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"sky.pfm"});
}

TEST(ToolHdrOutput, NegativeValuesAreWarnedOfOnlyWhereRgbeDropsThem) {
    TempDir dir;
    // Two pixels with a negative channel, left in place by --mode none
    zok_test::ImageRef sky = zok_test::MakeImage(64, 32, 3, [](int32_t x, int32_t y) {
        // Row 3 has two such pixels with only red below zero, so the warning must count 2 values.
        return y == 3 && x < 2 ? zok_test::Rgb{-0.5f, 0.2f, 0.2f} : zok_test::Rgb{0.2f, 0.2f, 0.2f};
    });
    const std::string input = dir / "sky.pfm";
    ASSERT_EQ(sky->WriteToFile(ZOKString("PFM"), ZOKString(input.c_str())), 0);
    // RGBE has no sign for its channels, while OpenEXR and PFM store negative floats as they are.
    // Naming std::pair in the first entry gives the other entries their type.
    for (const auto& [name, warned] :
         {std::pair{"o.hdr", true}, {"o.exr", false}, {"o.pfm", false}}) {
        const ToolRun run = RunTool({"extract", input, "--mode", "none", "--output", dir / name});
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        const bool said = run.err.find(std::string(name) + ": 2 negative values written as 0") !=
                          std::string::npos;
        // Comparing the two flags checks both directions: the warning must appear for .hdr and
        // must be absent for the others.
        EXPECT_EQ(said, warned) << Describe(run);
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
}

// The source is 1024 x 512. With no option the preview keeps that size, 4096 is held down to 1024,
// and 256 gives 128 rows because the 2:1 shape is kept.
TEST(ToolPreview, WidthIsTheAskedOneAndNeverMoreThanTheInput) {
    const struct {
        std::vector<std::string> options;
        int width;
        int height;
    } cases[] = {
        {{}, 1024, 512},
        {{"--preview-width", "4096"}, 1024, 512},
        {{"--preview-width", "256"}, 256, 128},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "p.png";
        std::vector<std::string> arguments = {"extract", "studio.exr", "--preview", path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // Running in the HDRI folder lets the input be a bare name, while the preview goes to the
        // temporary directory.
        const ToolRun run = RunTool(arguments, zok_test::HdriDir());
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        int width = 0;
        int height = 0;
        int channels = 0;
        // stbi_info reads the size from the PNG's header without decoding the pixels, and returns
        // 1 on success.
        ASSERT_EQ(stbi_info(path.c_str(), &width, &height, &channels), 1);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

}  // namespace

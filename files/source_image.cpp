#include "files/source_image.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include "files/exr_names.h"
#include "files/memory_budget.h"
#include "files/run_errors.h"
#include "files/utf8_paths.h"

namespace hdri_lights {

namespace {

constexpr float kHalfLargest = 65504.0f;

/// The first bytes of the file; fewer when it is shorter.
std::string FirstBytes(const std::string& path, std::size_t count) {
    std::string bytes(count, '\0');
    std::FILE* file = OpenFile(PathFromUtf8(path), "rb");
    if (file == nullptr) {
        return "";
    }
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    std::fclose(file);
    return bytes;
}

bool IsExr(const std::string& magic) {
    return magic.size() >= 4 && magic.compare(0, 4, "\x76\x2f\x31\x01") == 0;
}

/// The channel the pixels are read from: R, else Y for a luminance file.
const Imf::Channel* MainChannel(const Imf::Header& header) {
    const Imf::Channel* channel = header.channels().findChannel("R");
    return channel != nullptr ? channel : header.channels().findChannel("Y");
}

/// The channels' names, comma-separated, for a file whose colour channels are missing.
std::string ChannelNames(const Imf::Header& header) {
    std::string names;
    for (Imf::ChannelList::ConstIterator it = header.channels().begin();
         it != header.channels().end(); ++it) {
        names += (names.empty() ? "" : ", ") + std::string(it.name());
    }
    return names;
}

/// Whether the file has the colour channels the library reads: R, G and B, Y, or RY / BY.
bool HasColourChannels(const Imf::Header& header) {
    const Imf::ChannelList& list = header.channels();
    const auto has = [&list](const char* name) { return list.findChannel(name) != nullptr; };
    return (has("R") && has("G") && has("B")) || has("Y") || has("RY") || has("BY");
}

/// What an OpenEXR file that the library refused is, and why, in OpenEXR's own words where it
/// has them. The pixels are read into a scratch buffer only when the header's size is modest,
/// so that a hostile header cannot make this allocate without bound.
std::string ExrReason(const std::string& path) {
    const std::string damaged = "a damaged OpenEXR file (";
    try {
        Imf::InputFile file(path.c_str());
        const Imf::Header& header = file.header();
        if (!HasColourChannels(header)) {
            return "an OpenEXR file without the channels R, G and B or Y (it has " +
                   ChannelNames(header) + ")";
        }
        if (!file.isComplete()) {
            return damaged + "the file is truncated: pixel data is missing)";
        }
        const Imath::Box2i window = header.dataWindow();
        const long long width = static_cast<long long>(window.max.x) - window.min.x + 1;
        const long long height = static_cast<long long>(window.max.y) - window.min.y + 1;
        constexpr long long kMostScratchPixels = 1ll << 26;
        if (width <= 0 || height <= 0 || width * height > kMostScratchPixels) {
            return damaged + "its data window is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels)";
        }
        std::vector<float> scratch(static_cast<std::size_t>(width * height));
        Imf::FrameBuffer frame;
        char* origin = reinterpret_cast<char*>(scratch.data()) -
                       (static_cast<std::ptrdiff_t>(window.min.y) * width + window.min.x) *
                           static_cast<std::ptrdiff_t>(sizeof(float));
        frame.insert(header.channels().findChannel("R") != nullptr ? "R" : "Y",
                     Imf::Slice(Imf::FLOAT, origin, sizeof(float),
                                static_cast<std::size_t>(width) * sizeof(float)));
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        return damaged + "the library could not decode it)";
    } catch (const std::exception& e) {
        return damaged + e.what() + ")";
    } catch (...) {
        return damaged + "unknown error)";
    }
}

std::string UnreadableReason(const std::string& path) {
    const std::string magic = FirstBytes(path, 8);
    if (IsExr(magic)) {
        return ExrReason(path);
    }
    if (magic.compare(0, 4, "\x89PNG") == 0) {
        return "a PNG picture, which holds no high-dynamic-range data (expected OpenEXR, "
               "Radiance HDR or PFM)";
    }
    if (magic.compare(0, 3, "\xFF\xD8\xFF") == 0) {
        return "a JPEG picture, which holds no high-dynamic-range data (expected OpenEXR, "
               "Radiance HDR or PFM)";
    }
    if (magic.compare(0, 2, "#?") == 0) {
        return "a damaged Radiance HDR file";
    }
    if (magic.compare(0, 2, "PF") == 0 || magic.compare(0, 2, "Pf") == 0) {
        return "a damaged PFM file";
    }
    return "not a readable image (expected OpenEXR, Radiance HDR or PFM data)";
}

SourceFacts FactsOf(const std::string& path) {
    SourceFacts facts;
    const std::string magic = FirstBytes(path, 4);
    if (!IsExr(magic)) {
        const bool pfm = magic.compare(0, 2, "PF") == 0 || magic.compare(0, 2, "Pf") == 0;
        facts.format = pfm ? "PFM" : "Radiance HDR";
        facts.storedType = pfm ? "32-bit float" : "RGBE (8-bit mantissas, shared exponent)";
        facts.largestFinite = std::numeric_limits<float>::max();
        return facts;
    }
    facts.format = "OpenEXR";
    facts.largestFinite = std::numeric_limits<float>::max();
    try {
        Imf::InputFile file(path.c_str());
        auto header = std::make_shared<Imf::Header>(file.header());
        const Imf::Channel* channel = MainChannel(*header);
        if (channel != nullptr) {
            facts.storedType = PixelTypeName(channel->type);
            if (channel->type == Imf::HALF) {
                facts.largestFinite = kHalfLargest;
            }
        }
        facts.compression = CompressionName(header->compression());
        facts.exrHeader = std::move(header);
    } catch (const std::exception&) {
        // The library read the pixels; what the header would add is only a nicety.
    }
    return facts;
}

}  // namespace

void RequireMemoryFor(const std::string& what, uint64_t pixels) {
    // The pixels as floats, RGBA at most, must be had in one piece; the run needs its peak.
    const uint64_t loaded = pixels * 4 * sizeof(float);
    const uint64_t peak = pixels * kPeakBytesPerPixel;
    const std::optional<uint64_t> available = AvailableMemory();
    bool enough = !(available && *available < peak);
    if (enough) {
        void* trial = loaded <= SIZE_MAX ? std::malloc(static_cast<std::size_t>(loaded)) : nullptr;
        enough = trial != nullptr;
        std::free(trial);
    }
    if (!enough) {
        char figures[96];
        std::snprintf(figures, sizeof figures, "%.1f GB", static_cast<double>(peak) / 1e9);
        std::string message = what + ": not enough memory: this image needs about " + figures;
        if (available) {
            std::snprintf(figures, sizeof figures, " (%.1f GB available)",
                          static_cast<double>(*available) / 1e9);
            message += figures;
        }
        throw NotEnoughMemory(message);
    }
}

void RequireReadableFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = PathFromUtf8(path);
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) {
        throw UsageError(path + ": no such file");
    }
    if (std::filesystem::is_directory(status)) {
        throw UsageError(path + ": is a directory, not an image file");
    }
    std::FILE* probe = OpenFile(file, "rb");
    if (probe == nullptr) {
        throw UsageError(path + ": cannot be opened (" + std::strerror(errno) + ")");
    }
    std::fclose(probe);
}

SourceImage LoadSourceImage(const std::string& path) {
    // The library only says whether an image came back; telling a typo from a damaged file
    // is worth a look at the file first, and telling a damaged file from one too large for the
    // memory there is a look after.
    RequireReadableFile(path);
    SourceImage source;
    source.image =
        ImageHandle(ZOKPixelImage::CreateFromFile(ZOKString(path.c_str()), ZOKReadOnly, 0));
    if (!source.image) {
        if (const std::optional<uint64_t> pixels = HeaderPixelCount(path)) {
            RequireMemoryFor(path, *pixels);
        }
        throw RunError(path + ": " + UnreadableReason(path));
    }
    source.facts = FactsOf(path);
    return source;
}

}  // namespace hdri_lights

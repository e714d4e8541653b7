// Helpers shared by the tests: image construction, masks, special values, bit-exact float
// comparison, captured error output and temporary directories.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/candidate_mask.h"
#include "platform/ZOKPixelImage.h"
#include "platform/ZOKPixelImageRef.h"

namespace zok_test {

/// The tests' name for the platform's image handle.
using ImageRef = ZOKPixelImageRef;

/// RGB of one pixel.
struct Rgb {
    float r, g, b;
};

/// A width x height image of format 10 (channels 3) or 11 (channels 4) whose channel k of pixel
/// (x, y) is value(x, y, k), called pixel by pixel in row-major order, channel by channel.
inline ImageRef MakePatternImage(int32_t width, int32_t height, int32_t channels,
                                 const std::function<float(int32_t, int32_t, int32_t)>& value) {
    const int32_t format =
        channels == 4 ? ZOKPixelImage::kFormatRGBAFloat : ZOKPixelImage::kFormatRGBFloat;
    ImageRef image(ZOKPixelImage::Create(width, height, format));
    float* data = image->GetPixelData();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t k = 0; k < channels; ++k) {
                data[(static_cast<std::size_t>(y) * width + x) * channels + k] = value(x, y, k);
            }
        }
    }
    return image;
}

/// The same with pixel (x, y) = fill(x, y), called once per pixel; alpha, when present, is 1.
inline ImageRef MakeImage(int32_t width, int32_t height, int32_t channels,
                          const std::function<Rgb(int32_t, int32_t)>& fill) {
    Rgb colour{};
    return MakePatternImage(width, height, channels, [&](int32_t x, int32_t y, int32_t k) {
        if (k == 0) {
            colour = fill(x, y);
        }
        return k == 0 ? colour.r : k == 1 ? colour.g : k == 2 ? colour.b : 1.0f;
    });
}

/// Random values over many octaves, with negatives and signed zeros mixed in.
inline ImageRef MakeRandomImage(int32_t width, int32_t height, int32_t channels, uint32_t seed,
                                bool positiveOnly = false) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> exponent(-10.0f, 14.0f);
    std::uniform_int_distribution<int> kind(0, 15);
    return MakePatternImage(width, height, channels, [&](int32_t, int32_t, int32_t) {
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

/// A uniform image.
inline ImageRef MakeUniformImage(int32_t width, int32_t height, int32_t channels, Rgb colour) {
    return MakeImage(width, height, channels, [colour](int32_t, int32_t) { return colour; });
}

/// (2, 2, 2) on every second row and column, black elsewhere: as many regions as an image can
/// hold. Each bright pixel's luminance is above the default threshold; its map cell, a quarter
/// of it at the default reduction, is not.
inline ImageRef IsolatedPixels(int32_t width, int32_t height) {
    return MakeImage(width, height, 3, [](int32_t x, int32_t y) {
        const float v = (x % 2 == 0 && y % 2 == 0) ? 2.0f : 0.0f;
        return Rgb{v, v, v};
    });
}

/// Hands an image to one of the instance's image members, which holds a reference of its own.
inline void HandOver(ZOKPixelImage*& member, const ImageRef& image) {
    image->AddReference();
    member = image.get();
}

/// A candidate mask drawn as rows of text, row-major: 'X' is a candidate, anything else is not.
inline std::vector<uint8_t> MaskFromRows(const std::vector<std::string>& rows) {
    std::vector<uint8_t> mask;
    for (const std::string& row : rows) {
        for (const char cell : row) {
            mask.push_back(cell == 'X' ? kCandidate : kNotCandidate);
        }
    }
    return mask;
}

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

/// Luminance as written: (0.587 G + 0.299 R) + 0.114 B in single precision.
inline float LiteralLuminance(float r, float g, float b) {
    return (0.587f * g + 0.299f * r) + 0.114f * b;
}

inline float FloatFromBits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

inline uint32_t Bits(float v) {
    return std::bit_cast<uint32_t>(v);
}
inline uint64_t Bits(double v) {
    return std::bit_cast<uint64_t>(v);
}

/// Pointer to the first float of pixel (x, y).
inline float* PixelAt(ZOKPixelImage* image, int32_t x, int32_t y) {
    int32_t width = 0, height = 0;
    image->GetSize(width, height);
    return image->GetPixelData() +
           (static_cast<std::size_t>(y) * width + x) * image->GetChannelCount();
}

/// Every float of an image's pixels, alpha included.
inline std::vector<float> PixelsOf(const ZOKPixelImage* image) {
    int32_t width = 0, height = 0;
    image->GetSize(width, height);
    const std::size_t count = static_cast<std::size_t>(width) * height * image->GetChannelCount();
    const float* data = image->GetPixelData();
    return std::vector<float>(data, data + count);
}

/// Directory of the bundled HDRIs.
inline std::string HdriDir() {
    return ZOK_SAMPLE_DATA_DIR "/hdri";
}

/// Directory of the reference results for those HDRIs.
inline std::string ReferenceDir() {
    return ZOK_TEST_DATA_DIR "/reference";
}

/// The bundled HDRIs, `<name>.exr` in HdriDir(), which the reference results cover.
inline constexpr const char* kBundledHdris[] = {"city",  "courtyard", "forest",  "interior",
                                                "night", "studio",    "sunrise", "sunset"};

/// The whole content of a file; empty when it cannot be read.
inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// An image whose copies can be refused, standing in for an image library that runs out of
/// memory. The copies it does make are stand-ins too, and LiveCount() counts every stand-in
/// alive, so a test sees each copy that a caller still holds or has leaked.
class StandInImage : public ZOKPixelImage {
public:
    enum class Refuse {
        kNothing,   ///< every copy is made
        kFullSize,  ///< a copy at the image's own size comes back null
        kReduced,   ///< a copy smaller than the image comes back null
    };

    /// A stand-in with the size, format and pixels of `model` and one reference for the
    /// caller; null when no storage can be had.
    static StandInImage* CopyOf(const ZOKPixelImage& model, Refuse refuse) {
        int32_t width = 0, height = 0;
        model.GetSize(width, height);
        const std::size_t count = static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) *
                                  static_cast<std::size_t>(model.GetChannelCount());
        float* pixels = nullptr;
        if (count > 0) {
            pixels = AllocatePixels(count, false);
            if (pixels == nullptr) {
                return nullptr;
            }
            std::memcpy(pixels, model.GetPixelData(), count * sizeof(float));
        }
        return new StandInImage(width, height, model.GetFormat(), pixels, refuse);
    }

    ZOKPixelImage* CreateResized(int32_t width, int32_t height, int32_t filter) const override {
        int32_t ownWidth = 0, ownHeight = 0;
        GetSize(ownWidth, ownHeight);
        const bool fullSize = width == ownWidth && height == ownHeight;
        if ((refuse_ == Refuse::kFullSize && fullSize) ||
            (refuse_ == Refuse::kReduced && !fullSize)) {
            return nullptr;
        }
        ZOKPixelImage* copy = ZOKPixelImage::CreateResized(width, height, filter);
        if (copy == nullptr) {
            return nullptr;
        }
        StandInImage* standIn = CopyOf(*copy, Refuse::kNothing);
        copy->Release();
        return standIn;
    }

    /// Number of stand-ins alive in the process.
    static int32_t LiveCount() { return liveCount_.load(); }

protected:
    ~StandInImage() override { --liveCount_; }

private:
    StandInImage(int32_t width, int32_t height, int32_t format, float* pixels, Refuse refuse)
        : ZOKPixelImage(width, height, format, pixels), refuse_(refuse) {
        ++liveCount_;
    }

    Refuse refuse_;
    inline static std::atomic<int32_t> liveCount_{0};
};

/// Collects what is written to std::cerr, the component's only error output, from its
/// construction until Take().
class CerrCapture {
public:
    CerrCapture() : previous_(std::cerr.rdbuf(text_.rdbuf())) {}
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;
    ~CerrCapture() { Stop(); }

    /// Ends the capture and returns what it collected.
    std::string Take() {
        Stop();
        return text_.str();
    }

private:
    void Stop() {
        if (previous_ != nullptr) {
            std::cerr.rdbuf(previous_);
            previous_ = nullptr;
        }
    }

    std::ostringstream text_;
    std::streambuf* previous_;
};

/// A fresh directory under the system's temporary directory, removed with its contents on
/// destruction.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("zok-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate.string();
            }
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        if (!path_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
        }
    }

    const std::string& path() const { return path_; }
    /// The path of `name` inside the directory.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace zok_test

// Helpers shared by the tests: image construction, masks, special values, bit-exact float
// comparison, the reference settings and results, the exact parameters, captured error
// output and temporary directories.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/candidate_mask.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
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

/// One reference setting: its name and the options of `hdri-lights extract` that give it, as
/// typed (tests/data/reference/settings.txt).
struct ReferenceSetting {
    std::string name;
    std::vector<std::string> options;
};

inline void PrintTo(const ReferenceSetting& setting, std::ostream* out) {
    *out << setting.name;
}

/// Every reference setting, in the file's order.
inline std::vector<ReferenceSetting> ReferenceSettings() {
    std::vector<ReferenceSetting> settings;
    std::istringstream lines(ReadFileText(ReferenceDir() + "/settings.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        ReferenceSetting setting;
        words >> setting.name;
        for (std::string word; words >> word;) {
            setting.options.push_back(word);
        }
        settings.push_back(setting);
    }
    if (settings.empty()) {
        throw std::runtime_error("no reference settings in " + ReferenceDir() + "/settings.txt");
    }
    return settings;
}

/// Options as (name without the dashes, value) pairs, as the fronts take settings by name; a
/// flag's value is "".
inline std::vector<std::pair<std::string, std::string>> NamedValues(
    const std::vector<std::string>& options) {
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const bool flag = i + 1 == options.size() || options[i + 1].rfind("--", 0) == 0;
        values.emplace_back(options[i].substr(2), flag ? "" : options[i + 1]);
        i += flag ? 0 : 1;
    }
    return values;
}

/// Writes a reference setting into the component's parameters, read as the reference results
/// read their options (F values with strtof, matrix entries with strtod) and not by any
/// front's code, so that a front's reading is checked against this one. An option it does not
/// know throws.
inline void ApplyReferenceSetting(const ReferenceSetting& setting,
                                  ZOKVisHDRILightParameters& parameters) {
    const auto integer = [](const std::string& text) {
        return static_cast<int32_t>(std::stol(text));
    };
    const auto number = [](const std::string& text) { return std::strtof(text.c_str(), nullptr); };
    for (const auto& [name, value] : NamedValues(setting.options)) {
        if (name == "threshold") {
            parameters.threshold = number(value);
        } else if (name == "lights") {
            parameters.lightsToKeep = value == "all" ? -1 : integer(value);
        } else if (name == "mode") {
            parameters.mode = value == "clamp"      ? 0
                              : value == "blackout" ? 1
                              : value == "none"     ? 2
                                                    : integer(value);
        } else if (name == "reduction") {
            parameters.reductionFactor = integer(value);
        } else if (name == "dilation-passes") {
            parameters.dilationPasses = integer(value);
        } else if (name == "no-blur") {
            parameters.blurEnabled = 0;
        } else if (name == "no-dilate") {
            parameters.dilateEnabled = 0;
        } else if (name == "no-solid-angle") {
            parameters.solidAngleWeighting = 0;
        } else if (name == "dome-height") {
            parameters.domeHeight = number(value);
        } else if (name == "dome-radius") {
            parameters.domeRadius = number(value);
        } else if (name == "orientation") {
            double m[12] = {};
            std::istringstream entries(value);
            std::string entry;
            for (double& v : m) {
                std::getline(entries, entry, ',');
                v = std::strtod(entry.c_str(), nullptr);
            }
            parameters.orientation = ZOKMathTransformation(m[0], m[1], m[2], m[3], m[4], m[5], m[6],
                                                           m[7], m[8], m[9], m[10], m[11]);
        } else {
            throw std::invalid_argument("reference setting " + setting.name +
                                        ": no parameter for --" + name);
        }
    }
}

/// Settings that every front refuses, and the message the tool gives for them
/// (tests/data/setting-errors.txt).
struct SettingErrorCase {
    std::vector<std::pair<std::string, std::string>> values;  ///< set in this order
    std::string message;                                      ///< as the tool words it
    std::vector<std::string> options;  ///< the same values as the tool's options
};

inline std::vector<SettingErrorCase> SettingErrorCases() {
    const std::string path = ZOK_TEST_DATA_DIR "/setting-errors.txt";
    std::vector<SettingErrorCase> cases;
    std::istringstream lines(ReadFileText(path));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) {
            continue;
        }
        SettingErrorCase c;
        c.message = line.substr(tab + 1);
        std::istringstream pairs(line.substr(0, tab));
        for (std::string pair; pairs >> pair;) {
            const std::size_t equals = pair.find('=');
            c.values.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
            c.options.push_back("--" + c.values.back().first);
            c.options.push_back(c.values.back().second);
        }
        cases.push_back(c);
    }
    if (cases.empty()) {
        throw std::runtime_error("no setting errors in " + path);
    }
    return cases;
}

/// The processed image's hash of each reference case ("city-defaults"), as
/// processed-hashes.txt lists them.
inline std::map<std::string, std::string> ReferenceProcessedHashes() {
    std::map<std::string, std::string> hashes;
    std::istringstream lines(ReadFileText(ReferenceDir() + "/processed-hashes.txt"));
    std::string name;
    std::string hash;
    while (lines >> name >> hash) {
        hashes[name] = hash;
    }
    return hashes;
}

/// FNV-1a 64 over the R, G, B floats of every pixel, little-endian, row-major from the top,
/// as 16 lower-case hex digits: the reference results' hash of a processed image.
inline std::string ProcessedHash(const ZOKPixelImage* image) {
    int32_t width = 0;
    int32_t height = 0;
    image->GetSize(width, height);
    const int32_t channels = image->GetChannelCount();
    const float* data = image->GetPixelData();
    uint64_t hash = 0xcbf29ce484222325ull;
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t bits = std::bit_cast<uint32_t>(data[i * channels + k]);
            for (int32_t byte = 0; byte < 4; ++byte) {
                hash ^= (bits >> (8 * byte)) & 0xFFu;
                hash *= 0x100000001b3ull;
            }
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

/// Filters off and no reduction, so that exactly the pixels drawn above the threshold are the
/// candidates and each light's area is what was drawn.
inline ZOKVisHDRILightParameters ExactParameters(ZOKPixelImage* image) {
    ZOKVisHDRILightParameters parameters;
    parameters.image = image;
    parameters.reductionFactor = 1;
    parameters.blurEnabled = 0;
    parameters.dilateEnabled = 0;
    return parameters;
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

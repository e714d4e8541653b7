// Helpers of the image file tests: file bytes, loading and writing, the temporary directory
// of each test and the bit-exact comparison of a loaded image.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/ZOKPixelImage.h"
#include "platform/ZOKString.h"
#include "test_support.h"

namespace zok_test {

using Bytes = std::vector<unsigned char>;

inline ImageRef Load(const std::string& path) {
    return ImageRef(ZOKPixelImage::CreateFromFile(ZOKString(path.c_str()), ZOKReadOnly, 0));
}

inline int32_t Write(const ZOKPixelImage& image, const char* format, const std::string& path) {
    return image.WriteToFile(ZOKString(format), ZOKString(path.c_str()));
}

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline void AppendFloat(Bytes& bytes, float value, bool littleEndian) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        const int shift = littleEndian ? 8 * i : 8 * (3 - i);
        bytes.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

/// Names of the entries of a directory.
inline std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// The highest virtual memory size this process has had, in bytes; 0 where unknown. A read
/// that allocates what a bogus header claims shows up here even if it never touches it.
inline uint64_t PeakVirtualBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmPeak:", 0) == 0) {
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

inline constexpr uint64_t kModestBytes = uint64_t{256} << 20;

/// Loads `path` and expects null without any large allocation on the way.
inline void ExpectRefusedCheaply(const std::string& path, const std::string& label) {
    const uint64_t before = PeakVirtualBytes();
    ImageRef image = Load(path);
    EXPECT_FALSE(image) << label;
    if (before != 0) {
        EXPECT_LT(PeakVirtualBytes() - before, kModestBytes) << label << ": large allocation";
    }
}

class ImageFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string File(const std::string& name) const { return dir_.File(name); }

    TempDir dir_;
};

/// Expects `image` to be width x height of `format` with pixel (x, y) channel k equal to
/// expected(x, y, k), bit for bit.
inline void ExpectPixels(const ImageRef& image, int32_t width, int32_t height, int32_t format,
                         const std::function<float(int32_t, int32_t, int32_t)>& expected,
                         const std::string& label) {
    ASSERT_TRUE(image) << label;
    int32_t w = 0, h = 0;
    image->GetSize(w, h);
    ASSERT_EQ(w, width) << label;
    ASSERT_EQ(h, height) << label;
    ASSERT_EQ(image->GetFormat(), format) << label;
    const int32_t channels = format == 11 ? 4 : 3;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float* pixel = zok_test::PixelAt(image.get(), x, y);
            for (int32_t k = 0; k < channels; ++k) {
                ASSERT_EQ(Bits(pixel[k]), Bits(expected(x, y, k)))
                    << label << ": pixel " << x << "," << y << " channel " << k << " is "
                    << pixel[k] << ", expected " << expected(x, y, k);
            }
        }
    }
}

}  // namespace zok_test

// Helpers shared by the tests: image construction and bit-exact float comparison.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "platform/ZOKPixelImage.h"

namespace zok_test {

/// Owns one reference to an image and drops it on destruction.
class ImageRef {
public:
    ImageRef() = default;
    explicit ImageRef(ZOKPixelImage* image) : image_(image) {}
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ImageRef(ImageRef&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
    ImageRef& operator=(ImageRef&& other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }
    ~ImageRef() {
        if (image_ != nullptr) {
            image_->Release();
        }
    }

    ZOKPixelImage* get() const { return image_; }
    ZOKPixelImage* operator->() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }

private:
    ZOKPixelImage* image_ = nullptr;
};

/// RGB of one pixel.
struct Rgb {
    float r, g, b;
};

/// A width x height image of format 10 (channels 3) or 11 (channels 4) whose pixel (x, y) is
/// fill(x, y); alpha, when present, is 1.
inline ImageRef MakeImage(int32_t width, int32_t height, int32_t channels,
                          const std::function<Rgb(int32_t, int32_t)>& fill) {
    const int32_t format =
        channels == 4 ? ZOKPixelImage::kFormatRGBAFloat : ZOKPixelImage::kFormatRGBFloat;
    ImageRef image(ZOKPixelImage::Create(width, height, format));
    float* data = image->GetPixelData();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Rgb c = fill(x, y);
            float* p = data + (static_cast<std::size_t>(y) * width + x) * channels;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            if (channels == 4) {
                p[3] = 1.0f;
            }
        }
    }
    return image;
}

/// A uniform image.
inline ImageRef MakeUniformImage(int32_t width, int32_t height, int32_t channels, Rgb colour) {
    return MakeImage(width, height, channels, [colour](int32_t, int32_t) { return colour; });
}

inline uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }
inline uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

/// Pointer to the first float of pixel (x, y).
inline float* PixelAt(ZOKPixelImage* image, int32_t x, int32_t y) {
    int32_t width = 0, height = 0;
    image->GetSize(width, height);
    return image->GetPixelData() +
           (static_cast<std::size_t>(y) * width + x) * image->GetChannelCount();
}

/// Directory of the bundled HDRIs.
inline std::string HdriDir() { return ZOK_SAMPLE_DATA_DIR "/hdri"; }

/// Directory of the reference results for those HDRIs.
inline std::string ReferenceDir() { return ZOK_TEST_DATA_DIR "/reference"; }

}  // namespace zok_test

// Storage for pixels (private to the platform library; no public header includes this).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zok_platform {

/// Floats of a width x height image of `channels` channels, in 64 bits: (y * width + x) *
/// channels overflows 32 bits for large images.
inline std::size_t PixelFloatCount(int32_t width, int32_t height, int32_t channels) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(channels);
}

/// Storage for `count` floats, zero-filled when asked; null for a count of 0, a size that does
/// not fit in memory or a failed allocation. Never throws.
float* AllocatePixelStorage(std::size_t count, bool zeroFill) noexcept;

/// Frees what AllocatePixelStorage returned for the same `count`, or keeps a large buffer as
/// a spare for the next image of its size; null is ignored.
void FreePixelStorage(float* pixels, std::size_t count) noexcept;

/// Gives a large buffer (2 MiB-aligned, whole huge pages) back to the system.
void FreeLargeStorage(void* storage) noexcept;

/// Owns pixel storage until it is handed over to an image.
class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(std::size_t count, bool zeroFill)
        : data_(AllocatePixelStorage(count, zeroFill)), count_(data_ != nullptr ? count : 0) {}
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    PixelBuffer(PixelBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    PixelBuffer& operator=(PixelBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        return *this;
    }
    ~PixelBuffer() { FreePixelStorage(data_, count_); }

    float* data() const { return data_; }
    std::size_t size() const { return count_; }

    /// Gives up ownership; the caller frees the storage with FreePixelStorage(…, size()).
    float* release() {
        count_ = 0;
        return std::exchange(data_, nullptr);
    }

private:
    float* data_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace zok_platform

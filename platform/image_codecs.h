// The file formats of ZOKPixelImage (private to the platform library; no public header
// includes this).
//
// Readers fill a DecodedImage and report success; they never throw. Writers stream a
// PixelView into an open file and report success; the caller owns the file and its fate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/pixel_storage.h"

namespace zok_platform {

// What a file may claim before anything is allocated for it.
inline constexpr int64_t kMaxFileSide = 65535;
inline constexpr int64_t kMaxFilePixels = int64_t{1} << 31;

/// True when a file's claimed width and height are both at least 1, at most kMaxFileSide and
/// together at most kMaxFilePixels.
inline bool IsAcceptedFileSize(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxFileSide && height <= kMaxFileSide &&
           width * height <= kMaxFilePixels;
}

/// An image read from a file: format 10 or 11 and width * height * channels floats.
struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 10;
    PixelBuffer pixels;
};

/// A regular file opened for reading, with its size in bytes at the time it was opened.
class InputFileHandle {
public:
    /// Opens `path`; IsOpen() is false when that fails or the path is not a regular file.
    explicit InputFileHandle(const char* path);
    InputFileHandle(const InputFileHandle&) = delete;
    InputFileHandle& operator=(const InputFileHandle&) = delete;
    ~InputFileHandle();

    bool IsOpen() const { return file_ != nullptr; }
    std::FILE* get() const { return file_; }
    uint64_t size() const { return size_; }

    /// Moves to byte `offset`; false on failure.
    bool Seek(uint64_t offset);
    /// Reads exactly `count` bytes; false when fewer are there or an error occurs.
    bool ReadExactly(void* buffer, std::size_t count);
    /// The current byte offset.
    uint64_t Tell();

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

bool ReadExr(InputFileHandle& file, const char* path, DecodedImage& image);
bool ReadRgbe(InputFileHandle& file, DecodedImage& image);
bool ReadPfm(InputFileHandle& file, DecodedImage& image);

/// The pixels of an image to be written; channel k of pixel (x, y) is
/// data[(y * width + x) * channels + k].
struct PixelView {
    const float* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 3;

    const float* Row(int32_t y) const {
        return data + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
                          static_cast<std::size_t>(channels);
    }
};

bool WriteExr(std::FILE* file, const char* path, const PixelView& image);
bool WriteRgbe(std::FILE* file, const PixelView& image);
bool WritePfm(std::FILE* file, const PixelView& image);

}  // namespace zok_platform

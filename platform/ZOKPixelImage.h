// Reference-counted images of 32-bit float pixels.
//
// An image holds width x height pixels, row by row from the top row, each row from its left
// column, without gaps; a pixel's channels are interleaved. Format 10 holds three channels
// (red, green, blue), format 11 four (red, green, blue, alpha). Channel k of the pixel in
// column x, row y is float number (y * width + x) * channels + k.
//
// Whoever receives an image from a creating function holds one reference; AddReference takes
// another, Release drops one, and the last Release frees the image. Reference counting is
// atomic; the pixels themselves are not guarded.
//
// No function here throws. Failures give a null image or a non-zero code.
//
// Threads and memory. The library may copy, resize and zero-fill large images on threads of
// its own (SetThreadCount; 1, the default, keeps that work on the caller's thread); the results
// are the same bits whatever the count. It may keep the buffer of a freed image as a spare
// and hand it to the next image of the same size (SetSpareBufferLimits), which saves the
// kernel's page faults on every later image of that size. A spare is only ever storage whose
// image is gone: an image that anyone holds a reference to never shares its pixels.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/ZOKPlatformExport.h"
#include "platform/ZOKString.h"

/// How a file is opened; files are only ever read.
enum ZOKReadOnlyState : int32_t {
    ZOKReadWriteState = 0,
    ZOKReadOnly = 1,
};

class ZOK_PLATFORM_API ZOKPixelImage {
public:
    static constexpr int32_t kFormatRGBFloat = 10;
    static constexpr int32_t kFormatRGBAFloat = 11;

    /// The spare buffers kept by default: at most one of each size, at most 2 GiB in all
    /// (enough for the processed copy of a 16384 x 8192 RGB image).
    static constexpr int32_t kDefaultSparesPerSize = 1;
    static constexpr std::size_t kDefaultSpareBytes = std::size_t{2} << 30;

    /// The threads this library may use for one copy, resize or zero fill of a large image,
    /// process-wide; clamped into 1 … 1024. Safe to call from any thread at any time.
    static void SetThreadCount(int32_t threads);
    static int32_t GetThreadCount();

    /// How many freed buffers of each size the library keeps for reuse, and how many bytes of
    /// them in all. Only buffers of 2 MiB or more are kept; smaller ones go back to the heap at
    /// once. Setting the limits gives every spare now held back to the system: (0, 0) keeps
    /// none from then on. Safe to call from any thread at any time.
    static void SetSpareBufferLimits(int32_t sparesPerSize, std::size_t totalBytes);
    static void GetSpareBufferLimits(int32_t& sparesPerSize, std::size_t& totalBytes);
    /// The bytes the spare buffers hold now; for diagnostics and memory accounting.
    static std::size_t GetSpareBufferBytes();

    /// A zero-filled image with one reference for the caller. Width or height 0 gives a valid
    /// empty image; a negative size, an unknown format or a failed allocation gives null.
    static ZOKPixelImage* Create(int32_t width, int32_t height, int32_t format);

    /// Reads OpenEXR, Radiance RGBE (.hdr, .pic) or PFM, told apart by the file's first bytes.
    /// RGB files give format 10, files with alpha format 11, a luminance-only file grey RGB.
    /// Null for a missing, unreadable, truncated, corrupt or unsupported file, or a header
    /// that claims an absurd size. `flags` is reserved and must be 0.
    static ZOKPixelImage* CreateFromFile(const ZOKString& path, ZOKReadOnlyState state,
                                         int32_t flags);

    /// Called once when the last reference to an image over external pixels is released.
    using ExternalPixelsRelease = void (*)(void* context);

    /// An image over `pixels`, width * height * channels floats laid out as above, that stay
    /// the caller's: the image reads and writes them in place and never frees them. When its
    /// last reference is released it calls `release(context)` (unless `release` is null), and
    /// touches the pixels no more. This is how a host hands the component memory it manages
    /// itself (an array of a scripting language, a mapped file) without copying it. Null, with
    /// `release` not called, for a negative size, an unknown format, null `pixels` for a size
    /// that is not empty, or a failed allocation.
    static ZOKPixelImage* CreateOverExternalPixels(int32_t width, int32_t height, int32_t format,
                                                   float* pixels, ExternalPixelsRelease release,
                                                   void* context);

    ZOKPixelImage(const ZOKPixelImage&) = delete;
    ZOKPixelImage& operator=(const ZOKPixelImage&) = delete;

    void AddReference();
    void Release();
    /// The current number of references; for diagnostics only.
    int32_t GetReferenceCount() const;

    void GetSize(int32_t& width, int32_t& height) const;
    int32_t GetFormat() const;
    /// 3 for format 10, 4 for format 11.
    int32_t GetChannelCount() const;
    /// The first float of the pixels; null for an empty image.
    float* GetPixelData();
    const float* GetPixelData() const;

    /// A new image of width x height pixels and this image's format, with one reference for
    /// the caller; this image is unchanged. `filter` 1 is the box filter: destination pixel
    /// (x, y) is the mean of source columns x*W/w ... max((x+1)*W/w, x*W/w + 1) - 1 and the
    /// matching rows, each channel summed in double in row-major order and rounded once to
    /// float. At this image's own size the copy is bitwise exact. Null for a negative size, an
    /// unknown filter or a failed allocation.
    virtual ZOKPixelImage* CreateResized(int32_t width, int32_t height, int32_t filter) const;

    /// Writes the image as "HDR" (Radiance RGBE), "EXR" (32-bit float OpenEXR) or "PFM". The
    /// file is written beside the target under a temporary name and renamed into place, so a
    /// failed write leaves no partial file and an existing file intact. 0 on success.
    int32_t WriteToFile(const ZOKString& format, const ZOKString& path) const;

protected:
    /// Takes ownership of `pixels`, which must come from AllocatePixels for exactly
    /// width * height * channels floats (null when that is 0).
    ZOKPixelImage(int32_t width, int32_t height, int32_t format, float* pixels);
    virtual ~ZOKPixelImage();

    /// Storage for `count` floats, zero-filled when asked, or null when none can be had.
    static float* AllocatePixels(std::size_t count, bool zeroFill);
    static void FreePixels(float* pixels, std::size_t count);

private:
    std::atomic<int32_t> referenceCount_{1};
    int32_t width_;
    int32_t height_;
    int32_t format_;
    float* pixels_;
    // Set only for an image over external pixels, which are then never freed here.
    ExternalPixelsRelease externalRelease_ = nullptr;
    void* externalContext_ = nullptr;
    bool ownsPixels_ = true;
};

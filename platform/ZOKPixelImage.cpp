// Construction, reference counting and the accessors of ZOKPixelImage.
#include "platform/ZOKPixelImage.h"

#include <new>

#include "platform/pixel_storage.h"

// Creates, shares and destroys float images whose pixels are either allocated here or lent by a
// host. Both creating functions check size and format first and return null on failure; otherwise
// the image starts with one reference. The Release that drops the last reference runs the
// destructor, where ownsPixels_ decides between freeing the pixels and notifying the host.
ZOKPixelImage* ZOKPixelImage::Create(int32_t width, int32_t height, int32_t format) {
    if (width < 0 || height < 0 || (format != kFormatRGBFloat && format != kFormatRGBAFloat)) {
        return nullptr;
    }
    const int32_t channels = format == kFormatRGBAFloat ? 4 : 3;
    const std::size_t count = zok_platform::PixelFloatCount(width, height, channels);
    zok_platform::PixelBuffer pixels(count, true);
    if (pixels.size() != count) {
        return nullptr;
    }
    ZOKPixelImage* image = new (std::nothrow) ZOKPixelImage(width, height, format, pixels.data());
    if (image != nullptr) {
        // The image's destructor now frees the pixels, so the buffer must let go of them or they
        // would be freed twice.
        pixels.release();
    }
    return image;
}

ZOKPixelImage* ZOKPixelImage::CreateOverExternalPixels(int32_t width, int32_t height,
                                                       int32_t format, float* pixels,
                                                       ExternalPixelsRelease release,
                                                       void* context) {
    if (width < 0 || height < 0 || (format != kFormatRGBFloat && format != kFormatRGBAFloat)) {
        return nullptr;
    }
    const int32_t channels = format == kFormatRGBAFloat ? 4 : 3;
    // A 0 x 5 image has no floats, so null pixels are accepted; any pointer given is dropped, yet
    // the release callback still runs at the end.
    const bool empty = zok_platform::PixelFloatCount(width, height, channels) == 0;
    if (pixels == nullptr && !empty) {
        return nullptr;
    }
    ZOKPixelImage* image =
        new (std::nothrow) ZOKPixelImage(width, height, format, empty ? nullptr : pixels);
    if (image != nullptr) {
        // The constructor leaves ownsPixels_ true; without this the destructor would free the
        // host's memory.
        image->ownsPixels_ = false;
        image->externalRelease_ = release;
        image->externalContext_ = context;
    }
    return image;
}

ZOKPixelImage::ZOKPixelImage(int32_t width, int32_t height, int32_t format, float* pixels)
    : width_(width), height_(height), format_(format), pixels_(pixels) {}

ZOKPixelImage::~ZOKPixelImage() {
    if (ownsPixels_) {
        // The count is recomputed from size and format, so these must still be the values used for
        // the allocation.
        FreePixels(pixels_, zok_platform::PixelFloatCount(width_, height_, GetChannelCount()));
    } else if (externalRelease_ != nullptr) {
        externalRelease_(externalContext_);
    }
}

void ZOKPixelImage::AddReference() {
    // Relaxed order suffices because the caller already holds a reference, which keeps the count
    // above zero.
    referenceCount_.fetch_add(1, std::memory_order_relaxed);
}

void ZOKPixelImage::Release() {
    // The last holder must see every write the others made before it frees the image.
    if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // fetch_sub returns the count before the decrement, so 1 means none remain.
        delete this;
    }
}

int32_t ZOKPixelImage::GetReferenceCount() const {
    return referenceCount_.load(std::memory_order_relaxed);
}

void ZOKPixelImage::GetSize(int32_t& width, int32_t& height) const {
    width = width_;
    height = height_;
}

int32_t ZOKPixelImage::GetFormat() const {
    return format_;
}

int32_t ZOKPixelImage::GetChannelCount() const {
    return format_ == kFormatRGBAFloat ? 4 : 3;
}

float* ZOKPixelImage::GetPixelData() {
    return pixels_;
}

const float* ZOKPixelImage::GetPixelData() const {
    return pixels_;
}

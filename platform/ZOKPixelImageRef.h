// A handle that holds one reference to a ZOKPixelImage (header only).
//
// The handle adopts the reference it is given: an image from a creating function, or the
// processed image of a result record, which comes with one reference for the host. It
// releases that reference when it is destroyed or given another image, so the caller writes
// no Release of its own.
#pragma once

#include <utility>

#include "platform/ZOKPixelImage.h"

class ZOKPixelImageRef {
public:
    ZOKPixelImageRef() = default;
    /// Adopts the caller's reference to `image`, which may be null.
    explicit ZOKPixelImageRef(ZOKPixelImage* image) noexcept : image_(image) {}
    ZOKPixelImageRef(const ZOKPixelImageRef&) = delete;
    ZOKPixelImageRef& operator=(const ZOKPixelImageRef&) = delete;
    ZOKPixelImageRef(ZOKPixelImageRef&& other) noexcept : image_(other.image_) {
        other.image_ = nullptr;
    }
    ZOKPixelImageRef& operator=(ZOKPixelImageRef&& other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }
    ~ZOKPixelImageRef() { reset(); }

    /// Releases the held reference, if any, and adopts the caller's reference to `image`.
    void reset(ZOKPixelImage* image = nullptr) noexcept {
        if (image_ != nullptr) {
            image_->Release();
        }
        image_ = image;
    }

    ZOKPixelImage* get() const noexcept { return image_; }
    ZOKPixelImage* operator->() const noexcept { return image_; }
    explicit operator bool() const noexcept { return image_ != nullptr; }

private:
    ZOKPixelImage* image_ = nullptr;
};

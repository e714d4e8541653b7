// Owning handles for the component's objects, so that every front releases what it holds
// on every path, exceptions included.
#pragma once

#include <memory>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "platform/ZOKPixelImageRef.h"

namespace zok_workflow {

/// Owns one reference to an image.
using ImageHandle = ZOKPixelImageRef;

/// A result record whose processed image is released with it.
struct OwnedResult {
    OwnedResult() = default;
    OwnedResult(const OwnedResult&) = delete;
    OwnedResult& operator=(const OwnedResult&) = delete;
    ~OwnedResult() {
        if (record.processedImage != nullptr) {
            record.processedImage->Release();
        }
    }

    ZOKVisHDRILightResult record;
};

struct InstanceDeleter {
    void operator()(ZOKIVisHDRILightProcessing* instance) const { delete instance; }
};
/// An instance of the component, deleted through its interface.
using Instance = std::unique_ptr<ZOKIVisHDRILightProcessing, InstanceDeleter>;

}  // namespace zok_workflow

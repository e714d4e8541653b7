// Owning handles for the component's objects and the loading of an input image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "platform/ZOKPixelImageRef.h"

namespace hdri_lights {

/// The tool's name for the platform's image handle.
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
using Instance = std::unique_ptr<ZOKIVisHDRILightProcessing, InstanceDeleter>;

/// A new instance of the component; throws RunError when none can be had.
Instance CreateInstance();

/// The image at `path`. Throws UsageError when the file does not exist or is not a readable
/// regular file, RunError when it is not an image the library reads.
ImageHandle LoadSourceImage(const std::string& path);

/// Runs one extraction on `source` (the parameters' image and path are set here; the
/// other settings are taken as given). Throws RunError naming `name` when it fails.
void Extract(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage* source,
             ZOKVisHDRILightParameters parameters, const std::string& name, OwnedResult& result);

}  // namespace hdri_lights

// The loading of an input image: its pixels through the library, and what the file itself
// says (format, stored pixel type, an OpenEXR file's header), or why it cannot be read.
#pragma once

#include <memory>
#include <string>

#include <ImfForward.h>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "workflow/component_handles.h"

namespace hdri_lights {

using zok_workflow::ImageHandle;
using zok_workflow::Instance;
using zok_workflow::OwnedResult;

/// What the file says about its pixels.
struct SourceFacts {
    std::string format;       ///< "OpenEXR", "Radiance HDR" or "PFM"
    std::string storedType;   ///< "half float", "32-bit float", "32-bit unsigned integer", "RGBE"
    std::string compression;  ///< an OpenEXR file's compression ("zip", "dwab", ...), else ""
    /// The largest finite value of the stored type, what --repair-non-finite puts for +inf.
    float largestFinite = 0.0f;
    /// The first part's header of an OpenEXR file, for the attributes an output carries on.
    std::shared_ptr<const Imf::Header> exrHeader;
};

struct SourceImage {
    ImageHandle image;
    SourceFacts facts;
};

/// Throws UsageError when `path` does not exist, is a folder or cannot be opened for reading.
void RequireReadableFile(const std::string& path);

/// The image at `path`. Throws UsageError when the file does not exist or is not a readable
/// regular file, RunError when it is not an image the library reads: a damaged OpenEXR file
/// with the OpenEXR library's reason, an 8-bit picture as having no high-dynamic-range data.
SourceImage LoadSourceImage(const std::string& path);

}  // namespace hdri_lights

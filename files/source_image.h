// The loading of an input image: its pixels through the library, and what the file itself
// says (format, stored pixel type, an OpenEXR file's header), or why it cannot be read.
#pragma once

#include <cstdint>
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

/// Throws NotEnoughMemory ("WHAT: not enough memory: this image needs about N GB (M GB
/// available)") when an extraction of `pixels` pixels cannot have its memory: its peak
/// (kPeakBytesPerPixel a pixel) is beyond what the machine and its control group have
/// available, or the pixels as floats cannot be allocated in one piece (an address-space limit).
void RequireMemoryFor(const std::string& what, uint64_t pixels);

/// The image at `path`. Throws UsageError when the file does not exist or is not a readable
/// regular file, RunError when it is not an image the library reads: a damaged OpenEXR file
/// with the OpenEXR library's reason, an 8-bit picture as having no high-dynamic-range data;
/// NotEnoughMemory when a sound header names more pixels than the memory there can hold.
SourceImage LoadSourceImage(const std::string& path);

}  // namespace hdri_lights

// The loading of an input image, and the component's handles as the tool uses them.
#pragma once

#include <string>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "workflow/component_handles.h"

namespace hdri_lights {

using zok_workflow::ImageHandle;
using zok_workflow::Instance;
using zok_workflow::OwnedResult;

/// The image at `path`. Throws UsageError when the file does not exist or is not a readable
/// regular file, RunError when it is not an image the library reads.
ImageHandle LoadSourceImage(const std::string& path);

}  // namespace hdri_lights

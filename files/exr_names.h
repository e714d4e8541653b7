// OpenEXR's pixel types and compressions by the names the tool shows and takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <ImfCompression.h>
#include <ImfPixelType.h>

namespace hdri_lights {

/// "half float", "32-bit float" or "32-bit unsigned integer".
std::string PixelTypeName(Imf::PixelType type);

/// "none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa" or "dwab".
std::string CompressionName(Imf::Compression compression);

/// The compression named `name` (as CompressionName gives it, any case), if any.
std::optional<Imf::Compression> CompressionNamed(std::string_view name);

}  // namespace hdri_lights

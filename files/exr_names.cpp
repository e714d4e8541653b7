/*
 * Translates OpenEXR's pixel types into names, and its compressions into names and back. One table
 * serves both compression directions, so a name that CompressionName finds there is accepted again
 * by CompressionNamed. A value outside the table shows as "unknown", which CompressionNamed does
 * not accept.
 */
#include "files/exr_names.h"

#include <array>
#include <utility>

#include "workflow/number_text.h"

namespace hdri_lights {

namespace {

// Names here must be lower case and distinct: CompressionNamed lowers its input before comparing,
// so "ZIP" finds "zip", and returns the first match.
constexpr std::array<std::pair<Imf::Compression, std::string_view>, 10> kCompressions = {{
    {Imf::NO_COMPRESSION, "none"},
    {Imf::RLE_COMPRESSION, "rle"},
    {Imf::ZIPS_COMPRESSION, "zips"},
    {Imf::ZIP_COMPRESSION, "zip"},
    {Imf::PIZ_COMPRESSION, "piz"},
    {Imf::PXR24_COMPRESSION, "pxr24"},
    {Imf::B44_COMPRESSION, "b44"},
    {Imf::B44A_COMPRESSION, "b44a"},
    {Imf::DWAA_COMPRESSION, "dwaa"},
    {Imf::DWAB_COMPRESSION, "dwab"},
}};

}  // namespace

std::string PixelTypeName(Imf::PixelType type) {
    switch (type) {
        case Imf::HALF:
            return "half float";
        case Imf::FLOAT:
            return "32-bit float";
        case Imf::UINT:
            return "32-bit unsigned integer";
        default:
            return "unknown";
    }
}

std::string CompressionName(Imf::Compression compression) {
    for (const auto& [id, name] : kCompressions) {
        if (id == compression) {
            return std::string(name);
        }
    }
    return "unknown";
}

std::optional<Imf::Compression> CompressionNamed(std::string_view name) {
    const std::string lower = zok_workflow::Lower(name);
    for (const auto& [id, known] : kCompressions) {
        if (known == lower) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace hdri_lights

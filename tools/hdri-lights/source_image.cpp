#include "tools/hdri-lights/source_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/hdri-lights/tool_errors.h"

namespace hdri_lights {

ImageHandle LoadSourceImage(const std::string& path) {
    // The library only says whether an image came back; telling a typo from a damaged file
    // is worth a look at the file first.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw UsageError(path + ": no such file");
    }
    if (std::filesystem::is_directory(status)) {
        throw UsageError(path + ": is a directory, not an image file");
    }
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        throw UsageError(path + ": cannot be opened (" + std::strerror(errno) + ")");
    }
    std::fclose(probe);

    ImageHandle image(ZOKPixelImage::CreateFromFile(ZOKString(path.c_str()), ZOKReadOnly, 0));
    if (!image) {
        throw RunError(path +
                       ": not a readable image (expected OpenEXR, Radiance HDR or PFM data)");
    }
    return image;
}

}  // namespace hdri_lights

#include "tools/hdri-lights/source_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/hdri-lights/tool_errors.h"

namespace hdri_lights {

Instance CreateInstance() {
    Instance instance(ZOKIVisHDRILightProcessing::CreateInstance());
    if (!instance) {
        throw RunError("cannot create an extraction instance (out of memory)");
    }
    return instance;
}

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

void Extract(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage* source,
             ZOKVisHDRILightParameters parameters, const std::string& name, OwnedResult& result) {
    parameters.image = source;
    parameters.imagePath = "";
    const int32_t code = instance.ExtractLights(parameters, result.record);
    if (code == S_OK) {
        return;
    }
    // A complete result with a failure code means only the component's own save failed.
    if (result.record.processedImage != nullptr && parameters.outputPath.GetLengthInChar() > 0) {
        throw RunError(std::string(parameters.outputPath.ConvertToChar()) +
                       ": cannot write the processed image");
    }
    int32_t width = 0;
    int32_t height = 0;
    source->GetSize(width, height);
    if (width > kZOKVisHDRILightMaxImageSide || height > kZOKVisHDRILightMaxImageSide) {
        throw RunError(name + ": extraction failed: the image is " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels, more than " +
                       std::to_string(kZOKVisHDRILightMaxImageSide) + " on a side");
    }
    throw RunError(name + ": extraction failed");
}

}  // namespace hdri_lights

// Intake of the source image: attaching an in-memory image or loading a file.
#include <iostream>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/packed_pixel.h"

int32_t ZOKVisHDRILightProcessingImpl::LoadImageFromFile(ZOKUnicodeString& path) {
    const ZOKString filePath(path.ConvertToChar());
    ZOKPixelImage* image = ZOKPixelImage::CreateFromFile(filePath, ZOKReadOnly, 0);
    if (image == nullptr) {
        path = "";
        return E_FAIL;
    }
    const int32_t code = AttachImage(image);
    image->Release();
    return code;
}

int32_t ZOKVisHDRILightProcessingImpl::AttachImage(ZOKPixelImage* image) {
    if (image == nullptr) {
        std::cerr << "Invalid path for image!" << std::endl;
        return E_FAIL;
    }
    int32_t width = 0;
    int32_t height = 0;
    image->GetSize(width, height);
    // Region positions pack a row and a column into signed 16-bit halves: a larger image
    // would alias positions, so it is refused before anything is attached.
    static_assert(kZOKVisHDRILightMaxImageSide <= kMaxPackedCoordinate);
    if (width > kZOKVisHDRILightMaxImageSide || height > kZOKVisHDRILightMaxImageSide) {
        return E_FAIL;
    }

    image->AddReference();
    ZOKPixelImage* reduced =
        image->CreateResized(width / reductionFactor, height / reductionFactor, 1);
    sourceImage = image;
    reducedImage = reduced;
    BuildDetectionMap(image, reduced);
    return 0;
}

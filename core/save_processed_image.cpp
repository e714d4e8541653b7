// Export of the processed image.
#include "core/ZOKVisHDRILightProcessingImpl.h"

int32_t ZOKVisHDRILightProcessingImpl::SaveProcessedImage(const ZOKUnicodeString& path) {
    if (processedImage == nullptr) {
        return E_FAIL;
    }
    const ZOKString filePath(path.ConvertToChar());
    const ZOKString format("HDR");
    // Every nonzero result of the write becomes E_FAIL, so a caller can tell success from failure
    // but not why.
    return processedImage->WriteToFile(format, filePath) == 0 ? 0 : E_FAIL;
}

// OpenEXR where the library is built without it (the WebAssembly build, whose page decodes
// files itself): an OpenEXR file is neither read nor written, as for a file of no known kind.
#include "platform/image_codecs.h"

namespace zok_platform {

bool ReadExr(InputFileHandle&, const char*, DecodedImage&) {
    return false;
}

bool WriteExr(std::FILE*, const char*, const PixelView&) {
    return false;
}

}  // namespace zok_platform

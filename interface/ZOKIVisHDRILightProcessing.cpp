#include "interface/ZOKIVisHDRILightProcessing.h"

#include <new>

#include "core/ZOKVisHDRILightProcessingImpl.h"

ZOKIVisHDRILightProcessing::ZOKIVisHDRILightProcessing() = default;

ZOKIVisHDRILightProcessing::ZOKIVisHDRILightProcessing(const ZOKIVisHDRILightProcessing&) = default;

ZOKIVisHDRILightProcessing::~ZOKIVisHDRILightProcessing() = default;

ZOKIVisHDRILightProcessing& ZOKIVisHDRILightProcessing::operator=(
    const ZOKIVisHDRILightProcessing&) {
    return *this;
}

ZOKIVisHDRILightProcessing* ZOKIVisHDRILightProcessing::CreateInstance() {
    // A host that runs out of memory gets null, not an exception from inside our library.
    return new (std::nothrow) ZOKVisHDRILightProcessingImpl();
}

extern "C" int32_t MERIDOC_KXA9_INTERNAL_ZOKVisHDRILightProcessing() {
    return 1;
}

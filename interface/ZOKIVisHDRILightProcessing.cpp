/*
 * Defines the interface's special members out of line, plus the library's marker function.
 */
#include "interface/ZOKIVisHDRILightProcessing.h"

ZOKIVisHDRILightProcessing::ZOKIVisHDRILightProcessing() = default;

ZOKIVisHDRILightProcessing::ZOKIVisHDRILightProcessing(const ZOKIVisHDRILightProcessing&) = default;

ZOKIVisHDRILightProcessing::~ZOKIVisHDRILightProcessing() = default;

// The interface has no data members, so there is nothing to assign here.
ZOKIVisHDRILightProcessing& ZOKIVisHDRILightProcessing::operator=(
    const ZOKIVisHDRILightProcessing&) {
    return *this;
}

extern "C" int32_t MERIDOC_KXA9_INTERNAL_ZOKVisHDRILightProcessing() {
    return 1;
}

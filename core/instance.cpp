// Construction, reset, parameter copy and destruction of an instance.
#include "core/ZOKVisHDRILightProcessingImpl.h"

namespace {

void ReleaseImage(ZOKPixelImage*& image) {
    if (image != nullptr) {
        image->Release();
        image = nullptr;
    }
}

}  // namespace

ZOKVisHDRILightProcessingImpl::ZOKVisHDRILightProcessingImpl() {
    ResetToDefaults();
}

ZOKVisHDRILightProcessingImpl::~ZOKVisHDRILightProcessingImpl() {
    ResetToDefaults();
}

void ZOKVisHDRILightProcessingImpl::ResetToDefaults() {
    sourceName = "";
    candidateMask.clear();
    ReleaseImage(sourceImage);
    ReleaseImage(reducedImage);
    ReleaseImage(processedImage);
    rawMap.clear();
    filteredMap.clear();
    reductionFactor = 4;
    blurEnabled = 1;
    dilateEnabled = 1;
    dilationPasses = 1;
    solidAngleWeighting = 1;
    mode = 0;
    threshold = 1.4f;
    lightsToKeep = 2;
    ClearRegions();
}

void ZOKVisHDRILightProcessingImpl::CopyParameters(const ZOKVisHDRILightParameters& parameters) {
    // The record lists the dilation flag first and the blur flag second; each goes to the
    // member of its own name.
    dilateEnabled = parameters.dilateEnabled;
    blurEnabled = parameters.blurEnabled;
    solidAngleWeighting = parameters.solidAngleWeighting;
    reductionFactor = parameters.reductionFactor;
    dilationPasses = parameters.dilationPasses;
    lightsToKeep = parameters.lightsToKeep;
    domeHeight = parameters.domeHeight;
    domeRadius = parameters.domeRadius;
    orientation = parameters.orientation;
    mode = parameters.mode;
    threshold = parameters.threshold;
}

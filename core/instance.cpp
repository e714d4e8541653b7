// Creation, construction, reset, parameter copy and destruction of an instance.
#include <new>

#include "core/ZOKVisHDRILightProcessingImpl.h"

namespace {

void ReleaseImage(ZOKPixelImage*& image) {
    if (image != nullptr) {
        image->Release();
        image = nullptr;
    }
}

/// The settings that the reset restores: all but the dome and the orientation.
void CopyResetSettings(ZOKVisHDRILightProcessingImpl& instance,
                       const ZOKVisHDRILightParameters& parameters) {
    // The record lists the dilation flag first and the blur flag second; each goes to the
    // member of its own name.
    instance.dilateEnabled = parameters.dilateEnabled;
    instance.blurEnabled = parameters.blurEnabled;
    instance.solidAngleWeighting = parameters.solidAngleWeighting;
    instance.reductionFactor = parameters.reductionFactor;
    instance.dilationPasses = parameters.dilationPasses;
    instance.lightsToKeep = parameters.lightsToKeep;
    instance.mode = parameters.mode;
    instance.threshold = parameters.threshold;
}

}  // namespace

ZOKIVisHDRILightProcessing* ZOKIVisHDRILightProcessing::CreateInstance() {
    // A host that runs out of memory gets null, not an exception from inside our library.
    return new (std::nothrow) ZOKVisHDRILightProcessingImpl();
}

ZOKVisHDRILightProcessingImpl::ZOKVisHDRILightProcessingImpl() {
    // Every setting, the dome and the orientation included, starts from the record's
    // defaults; the reset then finds the instance as fresh.
    CopyParameters(ZOKVisHDRILightParameters{});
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
    CopyResetSettings(*this, ZOKVisHDRILightParameters{});
    ClearRegions();
}

void ZOKVisHDRILightProcessingImpl::CopyParameters(const ZOKVisHDRILightParameters& parameters) {
    CopyResetSettings(*this, parameters);
    domeHeight = parameters.domeHeight;
    domeRadius = parameters.domeRadius;
    orientation = parameters.orientation;
}

// The extraction driver: reset, parameters, stages in order, optional save.
#include <exception>

#include "core/ZOKVisHDRILightProcessingImpl.h"

int32_t ZOKVisHDRILightProcessingImpl::ExtractLights(const ZOKVisHDRILightParameters& parameters,
                                                     ZOKVisHDRILightResult& result) {
    // Running out of memory inside a stage must not throw into the host: it becomes E_FAIL,
    // and the next extraction's reset releases whatever was held.
    try {
        return RunExtraction(parameters, result);
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

int32_t ZOKVisHDRILightProcessingImpl::RunExtraction(const ZOKVisHDRILightParameters& parameters,
                                                     ZOKVisHDRILightResult& result) {
    ResetToDefaults();
    CopyParameters(parameters);
    // A factor below 1 would divide by zero in the intake: refuse it before anything is taken
    // in, leaving the result record untouched.
    if (reductionFactor < 1) {
        return E_FAIL;
    }

    int32_t code = PrepareDetectionMap(parameters.image, parameters.imagePath, result);
    if (code != 0) {
        return code;
    }
    code = ScanBrightPixels(result);
    if (code != 0) {
        return code;
    }
    if (parameters.outputPath.GetLengthInChar() > 0) {
        code = SaveProcessedImage(parameters.outputPath);
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

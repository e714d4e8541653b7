// The blur member: the SIMD form, which gives the bits of the plain forms.
#include "detection/gaussian_blur.h"
#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/huge_page_reserve.h"

void ZOKVisHDRILightProcessingImpl::GaussianBlur(const std::vector<float>& source,
                                                 std::vector<float>& destination,
                                                 const BlurSettings& settings) {
    ReserveWithHugePages(destination, source.size());
    GaussianBlurSimd(source, destination, settings);
}

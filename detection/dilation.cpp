// The dilation members: passes over the detection map, each the SIMD interior plus the
// checked frame.
#include <utility>

#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "core/huge_page_reserve.h"
#include "detection/dilation.h"

void ZOKVisHDRILightProcessingImpl::DilateMap(std::vector<float>& map, int32_t width,
                                              int32_t height) {
    // Two buffers, allocated once and exchanged between passes: each pass reads the output
    // of the one before it. The first input is the map itself, taken over rather than copied.
    std::vector<float> output;
    ReserveWithHugePages(output, static_cast<std::size_t>(width) * height);
    output.resize(static_cast<std::size_t>(width) * height, 0.0f);
    std::vector<float> input;
    input.swap(map);
    for (int32_t pass = 0; pass < dilationPasses; ++pass) {
        DilatePass(input, output, width, height);
        std::swap(input, output);
    }
    map.swap(input);
}

void ZOKVisHDRILightProcessingImpl::DilatePass(const std::vector<float>& source,
                                               std::vector<float>& destination, int32_t width,
                                               int32_t height) {
    // Inside, the element never leaves the map and the bounds tests go; only the frame two
    // values wide along the edges keeps them.
    DilateInteriorSimd(source.data(), destination.data(), width, height);
    DilateFramePlain(source.data(), destination.data(), width, height);
}

// Benchmarks of the extraction: end to end, stage by stage, and against a floor.
//
// Sizes: 2048 x 1024, 4096 x 2048 and 8192 x 4096 generated HDRIs held in memory. Each size
// has
//   floor          one copy of the source into freshly allocated memory (new float[n], memcpy)
//   extract        ExtractLights on a fresh instance, default settings
//   extract-before the same driver steps with the weights-once blur and the bounds-tested
//                  dilation in place of the fast ones
//   downscale, map, blur, dilation, copy (the processed copy), scan (ScanBrightPixels less
//   the BuildLights it ends with), regions (FindRegions) and lights (BuildLights), each on
//   the state the extraction has when it reaches that stage
//   blur-before, dilation-before   the same stages with the kernels of extract-before
//   blur-plain     the literal blur, at the smallest size only (seconds per call above it)
// Every benchmark times one call per iteration with a steady clock around it only; setting
// up its input and releasing its output are outside.
//
// --zok_no_huge_pages turns transparent huge pages off for the whole process first, so that
// a run under /usr/bin/time -v shows what the 2 MiB pixel buffers save in page faults.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "bench/hdri_scene.h"
#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "detection/dilation.h"
#include "detection/gaussian_blur.h"
#include "detection/map_maximum.h"
#include "platform/ZOKPixelImageRef.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
    int32_t width;
    int32_t height;
};
constexpr Size kSizes[] = {{2048, 1024}, {4096, 2048}, {8192, 4096}};

std::string SizeName(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

double Seconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

/// The generated source of each size, made on first use and kept for the whole run.
ZOKPixelImage* SourceImage(Size size) {
    static std::map<int64_t, ZOKPixelImageRef> images;
    const int64_t key = static_cast<int64_t>(size.width) << 32 | size.height;
    ZOKPixelImageRef& image = images[key];
    if (!image) {
        image.reset(zok_bench::MakeSceneImage(size.width, size.height));
    }
    return image.get();
}

std::size_t FloatCount(ZOKPixelImage* image) {
    int32_t width = 0;
    int32_t height = 0;
    image->GetSize(width, height);
    return static_cast<std::size_t>(width) * height * image->GetChannelCount();
}

/// An instance that has taken in `source` and built its raw map, as PrepareDetectionMap leaves
/// it before the filters.
std::unique_ptr<ZOKVisHDRILightProcessingImpl> AttachedInstance(ZOKPixelImage* source) {
    auto instance = std::make_unique<ZOKVisHDRILightProcessingImpl>();
    instance->sourceName = "<memory>";
    instance->AttachImage(source);
    return instance;
}

/// The bounds-tested dilation, passes as DilateMap runs them.
void DilateMapBefore(std::vector<float>& map, int32_t width, int32_t height, int32_t passes) {
    std::vector<float> input = map;
    std::vector<float> output(static_cast<std::size_t>(width) * height, 0.0f);
    for (int32_t pass = 0; pass < passes; ++pass) {
        DilatePassPlain(input, output, width, height);
        std::swap(input, output);
    }
    map.swap(input);
}

/// The steps of ExtractLights for an in-memory image, with the weights-once blur and the
/// bounds-tested dilation.
int32_t ExtractBefore(ZOKVisHDRILightProcessingImpl& instance,
                      const ZOKVisHDRILightParameters& parameters, ZOKVisHDRILightResult& result) {
    instance.ResetToDefaults();
    instance.CopyParameters(parameters);
    instance.sourceName = "<memory>";
    instance.AttachImage(parameters.image);
    if (instance.sourceImage == nullptr) {
        return E_FAIL;
    }
    if (!instance.rawMap.empty()) {
        if (instance.blurEnabled != 0) {
            GaussianBlurWeightsOnce(
                instance.rawMap, instance.filteredMap,
                BlurSettings{kDetectionBlurSigma, instance.mapWidth, instance.mapHeight});
        } else {
            instance.filteredMap = instance.rawMap;
        }
        if (instance.dilateEnabled != 0) {
            DilateMapBefore(instance.filteredMap, instance.mapWidth, instance.mapHeight,
                            instance.dilationPasses);
        }
    }
    result.mapMaximum = MapMaximum(instance.filteredMap);
    return instance.ScanBrightPixels(result);
}

void ReleaseResult(ZOKVisHDRILightResult& result) {
    const ZOKPixelImageRef hostReference(std::exchange(result.processedImage, nullptr));
}

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameLights(const ZOKVisHDRILightResult& a, const ZOKVisHDRILightResult& b) {
    if (!SameBits(a.mapMaximum, b.mapMaximum) || a.lights.size() != b.lights.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.lights.size(); ++i) {
        const ZOKVisHDRILight& x = a.lights[i];
        const ZOKVisHDRILight& y = b.lights[i];
        if (std::memcmp(&x.verticalAngle, &y.verticalAngle, sizeof(double)) != 0 ||
            std::memcmp(&x.horizontalAngle, &y.horizontalAngle, sizeof(double)) != 0 ||
            x.pixelCount != y.pixelCount || !SameBits(x.intensity, y.intensity) ||
            !SameBits(x.colour.red, y.colour.red) || !SameBits(x.colour.green, y.colour.green) ||
            !SameBits(x.colour.blue, y.colour.blue)) {
            return false;
        }
    }
    return true;
}

// Benchmarks

void Floor(benchmark::State& state, Size size) {
    ZOKPixelImage* source = SourceImage(size);
    const std::size_t count = FloatCount(source);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        float* copy = new float[count];
        std::memcpy(copy, source->GetPixelData(), count * sizeof(float));
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start, end));
        delete[] copy;
    }
}

void Extract(benchmark::State& state, Size size) {
    ZOKVisHDRILightParameters parameters;
    parameters.image = SourceImage(size);
    for (auto _ : state) {
        std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
            ZOKIVisHDRILightProcessing::CreateInstance());
        ZOKVisHDRILightResult result;
        const Clock::time_point start = Clock::now();
        const int32_t code = instance->ExtractLights(parameters, result);
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
        if (code != 0) {
            state.SkipWithError("ExtractLights failed");
        }
        state.counters["lights"] = static_cast<double>(result.lights.size());
        ReleaseResult(result);
    }
}

void ExtractWithBeforeKernels(benchmark::State& state, Size size) {
    ZOKVisHDRILightParameters parameters;
    parameters.image = SourceImage(size);
    {
        // Both drivers must give the same lights before their times mean anything.
        std::unique_ptr<ZOKIVisHDRILightProcessing> fast(
            ZOKIVisHDRILightProcessing::CreateInstance());
        ZOKVisHDRILightProcessingImpl before;
        ZOKVisHDRILightResult fastResult;
        ZOKVisHDRILightResult beforeResult;
        fast->ExtractLights(parameters, fastResult);
        ExtractBefore(before, parameters, beforeResult);
        const bool same = SameLights(fastResult, beforeResult);
        ReleaseResult(fastResult);
        ReleaseResult(beforeResult);
        if (!same) {
            state.SkipWithError("the two drivers give different lights");
            return;
        }
    }
    for (auto _ : state) {
        auto instance = std::make_unique<ZOKVisHDRILightProcessingImpl>();
        ZOKVisHDRILightResult result;
        const Clock::time_point start = Clock::now();
        const int32_t code = ExtractBefore(*instance, parameters, result);
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
        if (code != 0) {
            state.SkipWithError("extraction failed");
        }
        ReleaseResult(result);
    }
}

void Downscale(benchmark::State& state, Size size) {
    ZOKPixelImage* source = SourceImage(size);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ZOKPixelImageRef reduced(source->CreateResized(size.width / 4, size.height / 4, 1));
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
    }
}

void BuildMap(benchmark::State& state, Size size) {
    auto instance = AttachedInstance(SourceImage(size));
    for (auto _ : state) {
        std::vector<float>().swap(instance->rawMap);
        const Clock::time_point start = Clock::now();
        instance->BuildDetectionMap(instance->sourceImage, instance->reducedImage);
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
    }
}

enum class Kernels { kFast, kBefore, kPlain };

void Blur(benchmark::State& state, Size size, Kernels kernels) {
    auto instance = AttachedInstance(SourceImage(size));
    const BlurSettings settings{kDetectionBlurSigma, instance->mapWidth, instance->mapHeight};
    for (auto _ : state) {
        std::vector<float> blurred;
        const Clock::time_point start = Clock::now();
        switch (kernels) {
            case Kernels::kFast:
                instance->GaussianBlur(instance->rawMap, blurred, settings);
                break;
            case Kernels::kBefore:
                GaussianBlurWeightsOnce(instance->rawMap, blurred, settings);
                break;
            case Kernels::kPlain:
                GaussianBlurPlain(instance->rawMap, blurred, settings);
                break;
        }
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(blurred.data());
        state.SetIterationTime(Seconds(start, end));
    }
}

void Dilation(benchmark::State& state, Size size, Kernels kernels) {
    auto instance = AttachedInstance(SourceImage(size));
    std::vector<float> blurred;
    instance->GaussianBlur(
        instance->rawMap, blurred,
        BlurSettings{kDetectionBlurSigma, instance->mapWidth, instance->mapHeight});
    for (auto _ : state) {
        std::vector<float> map = blurred;
        const Clock::time_point start = Clock::now();
        if (kernels == Kernels::kFast) {
            instance->DilateMap(map, instance->mapWidth, instance->mapHeight);
        } else {
            DilateMapBefore(map, instance->mapWidth, instance->mapHeight, instance->dilationPasses);
        }
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(map.data());
        state.SetIterationTime(Seconds(start, end));
    }
}

void ProcessedCopy(benchmark::State& state, Size size) {
    ZOKPixelImage* source = SourceImage(size);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ZOKPixelImageRef copy(source->CreateResized(size.width, size.height, 1));
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
    }
}

/// The filtered map PrepareDetectionMap leaves for the scan.
struct FilteredMap {
    std::vector<float> values;
    int32_t width = 0;
    int32_t height = 0;
};

FilteredMap MapOf(ZOKPixelImage* source) {
    ZOKVisHDRILightProcessingImpl instance;
    ZOKVisHDRILightResult result;
    instance.PrepareDetectionMap(source, ZOKUnicodeString(""), result);
    return {instance.filteredMap, instance.mapWidth, instance.mapHeight};
}

/// An instance as ScanBrightPixels finds it: source attached, filtered map built.
std::unique_ptr<ZOKVisHDRILightProcessingImpl> FilteredInstance(ZOKPixelImage* source,
                                                                const FilteredMap& map) {
    auto instance = std::make_unique<ZOKVisHDRILightProcessingImpl>();
    source->AddReference();
    instance->sourceImage = source;
    instance->sourceName = "<memory>";
    instance->filteredMap = map.values;
    instance->mapWidth = map.width;
    instance->mapHeight = map.height;
    return instance;
}

void Scan(benchmark::State& state, Size size) {
    ZOKPixelImage* source = SourceImage(size);
    const FilteredMap map = MapOf(source);
    for (auto _ : state) {
        auto instance = FilteredInstance(source, map);
        // With every region kept, BuildLights changes neither the processed image nor the
        // mask, so calling it once more repeats exactly the work the scan ended with.
        instance->lightsToKeep = std::numeric_limits<int32_t>::max();
        ZOKVisHDRILightResult result;
        const Clock::time_point start = Clock::now();
        instance->ScanBrightPixels(result);
        const Clock::time_point scanned = Clock::now();
        instance->BuildLights(result);
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, scanned) - Seconds(scanned, end));
        ReleaseResult(result);
    }
}

/// An instance right after its scan, with default settings.
std::unique_ptr<ZOKVisHDRILightProcessingImpl> ScannedInstance(ZOKPixelImage* source,
                                                               ZOKVisHDRILightResult& result) {
    auto instance = FilteredInstance(source, MapOf(source));
    instance->ScanBrightPixels(result);
    return instance;
}

void Regions(benchmark::State& state, Size size) {
    ZOKVisHDRILightResult result;
    auto instance = ScannedInstance(SourceImage(size), result);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        instance->FindRegions(instance->regions, instance->candidateMask, size.width, size.height);
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
        state.counters["regions"] = static_cast<double>(instance->regions.size());
    }
    ReleaseResult(result);
}

void Lights(benchmark::State& state, Size size) {
    ZOKVisHDRILightResult result;
    auto instance = ScannedInstance(SourceImage(size), result);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        instance->BuildLights(result);
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
    }
    ReleaseResult(result);
}

void Register(const std::string& stage, Size size, void (*run)(benchmark::State&, Size)) {
    benchmark::RegisterBenchmark((stage + "/" + SizeName(size)).c_str(), run, size)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void RegisterKernels(const std::string& stage, Size size,
                     void (*run)(benchmark::State&, Size, Kernels), Kernels kernels) {
    benchmark::RegisterBenchmark((stage + "/" + SizeName(size)).c_str(), run, size, kernels)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
    for (const Size size : kSizes) {
        Register("floor", size, Floor);
        Register("extract", size, Extract);
        Register("extract-before", size, ExtractWithBeforeKernels);
        Register("downscale", size, Downscale);
        Register("map", size, BuildMap);
        RegisterKernels("blur", size, Blur, Kernels::kFast);
        RegisterKernels("blur-before", size, Blur, Kernels::kBefore);
        if (size.width == kSizes[0].width) {
            RegisterKernels("blur-plain", size, Blur, Kernels::kPlain);
        }
        RegisterKernels("dilation", size, Dilation, Kernels::kFast);
        RegisterKernels("dilation-before", size, Dilation, Kernels::kBefore);
        Register("copy", size, ProcessedCopy);
        Register("scan", size, Scan);
        Register("regions", size, Regions);
        Register("lights", size, Lights);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--zok_no_huge_pages") == 0) {
#if defined(__linux__)
            if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
                std::perror("prctl(PR_SET_THP_DISABLE)");
                return 1;
            }
#endif
            continue;
        }
        arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    RegisterAll();
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

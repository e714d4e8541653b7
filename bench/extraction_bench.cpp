// Benchmarks of the extraction: end to end, stage by stage, and against a floor.
//
// Sizes: 2048 x 1024, 4096 x 2048, 8192 x 4096 and 16384 x 8192 generated HDRIs held in
// memory. Each size has
//   read           one read of the source (every float's bits folded into one word)
//   copy-huge      one copy of the source into fresh memory offered for huge pages, as the
//                  component's own pixel buffers are (2 MiB-aligned, madvise, memcpy); the
//                  kernel's zeroing of the fresh pages is part of it
//   copy-fresh     one copy into freshly allocated memory (new float[n], memcpy)
//   copy-touched   one copy into memory that was written before (the kernel's part left out)
// The floor of the table is read + copy-huge: an extraction cannot do with less than reading
// the source (twice, in fact: before and after the detection map exists) and writing one
// fresh processed copy. The other copies are older floors, kept beside it.
//   extract        ExtractLights on a fresh instance, default settings
//   extract-before the same driver steps with the weights-once blur and the bounds-tested
//                  dilation in place of the fast ones
//   downscale, map, blur, dilation, copy (the processed copy), scan (ScanBrightPixels less
//   the BuildLights it ends with), regions (FindRegions) and lights (BuildLights), each on
//   the state the extraction has when it reaches that stage
//   blur-before, dilation-before   the same stages with the kernels of extract-before
//   blur-plain     the literal blur, at the smallest size only (seconds per call above it)
//   blur-where-it-matters   the blur the extraction runs: only the tiles of the map that can
//                  change a result, with the share of the map it blurred as a counter
//   extract-whole-map   ExtractLights with every value of the map blurred
// Every benchmark times one call per iteration with a steady clock around it only; setting
// up its input and releasing its output are outside.
//
// --zok_no_huge_pages turns transparent huge pages off for the whole process first, so that
// a run under /usr/bin/time -v shows what the 2 MiB pixel buffers save in page faults.
//
// --zok_write_scene=WIDTHxHEIGHT:PATH runs no benchmark: it writes the generated HDRI of that
// size as an EXR file (32-bit float, ZIP), the input of bench/tool_bench.sh.
//
// --zok_first_use=WIDTHxHEIGHT runs no benchmark: it times the first extractions in a fresh
// process (fresh huge pages, dispatch set-up) against the steady state, counts their page
// faults, and prints the peak resident memory beside what the extraction's buffers need.
//
// --zok_threads=N gives the image library N threads for its copies and resizes (default: every
// core, as the tool's --threads); --zok_threads=1 is the library's own default. The extraction
// itself runs on one thread either way. --zok_no_spares keeps no spare pixel buffers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ImfThreading.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

#include "bench/bench_main.h"
#include "bench/hdri_scene.h"
#include "core/ZOKVisHDRILightProcessingImpl.h"
#include "detection/blur_where_it_matters.h"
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
constexpr Size kSizes[] = {{2048, 1024}, {4096, 2048}, {8192, 4096}, {16384, 8192}};

/// The before kernels take seconds per call above this many pixels, and the table does
/// without them there.
constexpr int64_t kMostPixelsBefore = int64_t{8192} * 4096;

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

/// Folds every 32-bit word of `words` into one, in four independent lanes so that the loop
/// runs at the speed of memory.
uint32_t FoldWords(const uint32_t* words, std::size_t count) {
    uint32_t lanes[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            lanes[k] |= words[i + k];
        }
    }
    for (; i < count; ++i) {
        lanes[0] |= words[i];
    }
    return lanes[0] | lanes[1] | lanes[2] | lanes[3];
}

void Read(benchmark::State& state, Size size) {
    ZOKPixelImage* source = SourceImage(size);
    const std::size_t count = FloatCount(source);
    const auto* words = reinterpret_cast<const uint32_t*>(source->GetPixelData());
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        uint32_t folded = FoldWords(words, count);
        benchmark::DoNotOptimize(folded);
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(Seconds(start, end));
    }
}

/// Fresh memory for `bytes`, 2 MiB-aligned and offered for huge pages as the component's
/// pixel buffers are.
void* AllocateHugePageMemory(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = nullptr;
#if defined(__linux__)
    if (posix_memalign(&memory, kHugePage, rounded) != 0) {
        return nullptr;
    }
    (void)madvise(memory, rounded, MADV_HUGEPAGE);
#else
    memory = std::malloc(rounded);
#endif
    return memory;
}

enum class CopyTarget { kHugePages, kFresh, kTouched };

void Copy(benchmark::State& state, Size size, CopyTarget target) {
    ZOKPixelImage* source = SourceImage(size);
    const std::size_t count = FloatCount(source);
    const std::size_t bytes = count * sizeof(float);
    std::unique_ptr<float[]> touched;
    if (target == CopyTarget::kTouched) {
        touched.reset(new float[count]);
        std::memcpy(touched.get(), source->GetPixelData(), bytes);
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        void* copy = nullptr;
        switch (target) {
            case CopyTarget::kHugePages:
                copy = AllocateHugePageMemory(bytes);
                break;
            case CopyTarget::kFresh:
                copy = new float[count];
                break;
            case CopyTarget::kTouched:
                copy = touched.get();
                break;
        }
        if (copy == nullptr) {
            state.SkipWithError("no memory for the copy");
            return;
        }
        std::memcpy(copy, source->GetPixelData(), bytes);
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        state.SetIterationTime(Seconds(start, end));
        switch (target) {
            case CopyTarget::kHugePages:
                std::free(copy);
                break;
            case CopyTarget::kFresh:
                delete[] static_cast<float*>(copy);
                break;
            case CopyTarget::kTouched:
                break;
        }
    }
}

/// ExtractLights on a fresh instance, blurring only where it matters or, with `wholeMap`,
/// every value of the map.
void ExtractOnFreshInstances(benchmark::State& state, Size size, bool wholeMap) {
    ZOKVisHDRILightParameters parameters;
    parameters.image = SourceImage(size);
    for (auto _ : state) {
        auto instance = std::make_unique<ZOKVisHDRILightProcessingImpl>();
        instance->fullDetectionMap = wholeMap;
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

void Extract(benchmark::State& state, Size size) {
    ExtractOnFreshInstances(state, size, false);
}

void ExtractWholeMap(benchmark::State& state, Size size) {
    ExtractOnFreshInstances(state, size, true);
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

enum class Kernels { kFast, kBefore, kPlain, kWhereItMatters };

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
            case Kernels::kWhereItMatters:
                state.counters["share"] = BlurWhereItMatters(
                    instance->rawMap, blurred, settings, instance->threshold,
                    instance->dilateEnabled != 0 && instance->dilationPasses > 0);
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

void RegisterCopy(const std::string& stage, Size size, CopyTarget target) {
    benchmark::RegisterBenchmark((stage + "/" + SizeName(size)).c_str(), Copy, size, target)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
    for (const Size size : kSizes) {
        const bool before = int64_t{size.width} * size.height <= kMostPixelsBefore;
        Register("read", size, Read);
        RegisterCopy("copy-huge", size, CopyTarget::kHugePages);
        RegisterCopy("copy-fresh", size, CopyTarget::kFresh);
        RegisterCopy("copy-touched", size, CopyTarget::kTouched);
        Register("extract", size, Extract);
        Register("extract-whole-map", size, ExtractWholeMap);
        if (before) {
            Register("extract-before", size, ExtractWithBeforeKernels);
        }
        Register("downscale", size, Downscale);
        Register("map", size, BuildMap);
        RegisterKernels("blur", size, Blur, Kernels::kFast);
        RegisterKernels("blur-where-it-matters", size, Blur, Kernels::kWhereItMatters);
        if (before) {
            RegisterKernels("blur-before", size, Blur, Kernels::kBefore);
        }
        if (size.width == kSizes[0].width) {
            RegisterKernels("blur-plain", size, Blur, Kernels::kPlain);
        }
        RegisterKernels("dilation", size, Dilation, Kernels::kFast);
        if (before) {
            RegisterKernels("dilation-before", size, Dilation, Kernels::kBefore);
        }
        Register("copy", size, ProcessedCopy);
        Register("scan", size, Scan);
        Register("regions", size, Regions);
        Register("lights", size, Lights);
    }
}

/// WIDTHxHEIGHT at the start of `text`, or a zero size; `rest` points behind it.
Size ParseSize(const char* text, const char*& rest) {
    Size size{};
    int consumed = 0;
    if (std::sscanf(text, "%" SCNd32 "x%" SCNd32 "%n", &size.width, &size.height, &consumed) != 2 ||
        size.width < 4 || size.height < 4) {
        return {};
    }
    rest = text + consumed;
    return size;
}

int WriteScene(const char* argument) {
    const char* rest = argument;
    const Size size = ParseSize(argument, rest);
    if (size.width == 0 || *rest != ':') {
        std::fprintf(stderr, "--zok_write_scene wants WIDTHxHEIGHT:PATH, not %s\n", argument);
        return 1;
    }
    // The file is only the input of the tool's benchmark: written on every core.
    Imf::setGlobalThreadCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    if (SourceImage(size)->WriteToFile(ZOKString("EXR"), ZOKString(rest + 1)) != 0) {
        std::fprintf(stderr, "could not write %s\n", rest + 1);
        return 1;
    }
    return 0;
}

/// The page faults of the process so far that needed no read from disk; 0 where unknown.
int64_t MinorFaults() {
#if defined(__linux__)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        return static_cast<int64_t>(usage.ru_minflt);
    }
#endif
    return 0;
}

/// The peak resident memory of the process so far, in bytes; 0 where it cannot be had.
int64_t PeakResidentBytes() {
#if defined(__linux__)
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        return static_cast<int64_t>(usage.ru_maxrss) * 1024;
    }
#endif
    return 0;
}

/// Times the first extractions of a fresh process against the steady state and prints the
/// peak resident memory against what the extraction's buffers need.
int FirstUse(const char* sizeText) {
    const char* rest = sizeText;
    const Size size = ParseSize(sizeText, rest);
    if (size.width == 0 || *rest != '\0') {
        std::fprintf(stderr, "--zok_first_use wants WIDTHxHEIGHT, not %s\n", sizeText);
        return 1;
    }
    ZOKPixelImage* source = SourceImage(size);
    const int64_t beforeExtraction = PeakResidentBytes();
    ZOKVisHDRILightParameters parameters;
    parameters.image = source;
    constexpr int kRuns = 7;
    std::vector<double> milliseconds;
    std::vector<int64_t> faults;
    int64_t afterFirst = 0;
    for (int run = 0; run < kRuns; ++run) {
        std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
            ZOKIVisHDRILightProcessing::CreateInstance());
        ZOKVisHDRILightResult result;
        const int64_t faultsBefore = MinorFaults();
        const Clock::time_point start = Clock::now();
        const int32_t code = instance->ExtractLights(parameters, result);
        const Clock::time_point end = Clock::now();
        faults.push_back(MinorFaults() - faultsBefore);
        ReleaseResult(result);
        if (code != 0) {
            std::fprintf(stderr, "ExtractLights failed\n");
            return 1;
        }
        milliseconds.push_back(Seconds(start, end) * 1e3);
        if (run == 0) {
            afterFirst = PeakResidentBytes();
        }
    }
    std::vector<double> steady(milliseconds.begin() + 1, milliseconds.end());
    std::sort(steady.begin(), steady.end());
    const double median = steady[steady.size() / 2];
    std::vector<int64_t> steadyFaults(faults.begin() + 1, faults.end());
    std::sort(steadyFaults.begin(), steadyFaults.end());

    const auto pixels = static_cast<int64_t>(size.width) * size.height;
    const int64_t mapCells = static_cast<int64_t>(size.width / 4) * (size.height / 4);
    const int64_t sourceBytes = pixels * 3 * 4;
    // The processed copy, the mask, the reduced copy and the raw and filtered maps.
    const int64_t needed = 2 * sourceBytes + pixels + mapCells * 3 * 4 + 2 * mapCells * 4;
    constexpr double kFirstUseGoal = 1.5;
    const double share = milliseconds[0] / median;
    std::printf(
        "first use %s, %d image-library threads: first extraction %.1f ms, then median "
        "%.1f ms of %d (%.2fx): %s the %.1fx goal\n",
        SizeName(size).c_str(), ZOKPixelImage::GetThreadCount(), milliseconds[0], median, kRuns - 1,
        share, share <= kFirstUseGoal ? "within" : "NOT within", kFirstUseGoal);
    std::printf("page faults %s: %" PRId64 " in the first extraction, median %" PRId64
                " in the later ones\n",
                SizeName(size).c_str(), faults[0], steadyFaults[steadyFaults.size() / 2]);
    if (afterFirst > 0) {
        // The spares the pool holds now are the buffers of the last extraction, which every
        // extraction but the first takes back: counted once, inside `needed`.
        const int64_t afterAll = PeakResidentBytes();
        constexpr double kMemoryGoal = 1.1;
        const double memoryShare = afterAll / static_cast<double>(needed);
        std::printf(
            "peak resident %s: %.1f MiB holding the source, %.1f MiB after one extraction, "
            "%.1f MiB after %d with %.1f MiB of spares held; source + processed + mask + maps "
            "%.1f MiB (%.3fx): %s the %.1fx goal\n",
            SizeName(size).c_str(), beforeExtraction / 1048576.0, afterFirst / 1048576.0,
            afterAll / 1048576.0, kRuns,
            static_cast<double>(ZOKPixelImage::GetSpareBufferBytes()) / 1048576.0,
            needed / 1048576.0, memoryShare, memoryShare <= kMemoryGoal ? "within" : "NOT within",
            kMemoryGoal);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    const char* firstUse = nullptr;
    zok_bench::UseEveryCore();
    for (int i = 0; i < argc; ++i) {
        if (zok_bench::TakeThreadsOption(argv[i])) {
            continue;
        }
        if (std::strcmp(argv[i], "--zok_no_spares") == 0) {
            ZOKPixelImage::SetSpareBufferLimits(0, 0);
            continue;
        }
        if (std::strncmp(argv[i], "--zok_write_scene=", 18) == 0) {
            return WriteScene(argv[i] + 18);
        }
        if (std::strncmp(argv[i], "--zok_first_use=", 16) == 0) {
            firstUse = argv[i] + 16;
            continue;
        }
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
    if (firstUse != nullptr) {
        return FirstUse(firstUse);
    }
    RegisterAll();
    return zok_bench::RunBenchmarks(arguments);
}

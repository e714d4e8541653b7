// The extraction against a pipeline of the same steps in OpenCV on every core: area
// downscale by 4, the luminance map, a 27 x 27 Gaussian blur (sigma 5, edges replicated), one
// 5 x 5 dilation, the bright mask at full size (map cell or own luminance above the
// threshold), the processed copy with bright pixels clamped to the threshold's luminance, and
// the 8-connected components with their sizes and centroids. It is a yardstick of what a
// parallel image library takes for the same traffic, not the same bits.
//
//   zok-opencv-bench [WIDTHxHEIGHT] (default 8192x4096)
//
// Both run interleaved on the same generated HDRI held in memory, nine times each, an
// extraction on a fresh instance every time; medians.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/hdri_scene.h"
#include "interface/ZOKIVisHDRILightProcessing.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The OpenCV pipeline; returns the number of components, so that nothing is left unused.
int RunPipeline(const cv::Mat& source, float threshold) {
    cv::Mat reduced;
    cv::resize(source, reduced, cv::Size(source.cols / 4, source.rows / 4), 0, 0, cv::INTER_AREA);
    cv::Mat map;
    cv::cvtColor(reduced, map, cv::COLOR_RGB2GRAY);
    cv::Mat blurred;
    cv::GaussianBlur(map, blurred, cv::Size(27, 27), 5.0, 5.0, cv::BORDER_REPLICATE);
    cv::Mat dilated;
    cv::dilate(blurred, dilated, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    cv::Mat mapBright;
    cv::resize(dilated > threshold, mapBright, source.size(), 0, 0, cv::INTER_NEAREST);
    cv::Mat luminance;
    cv::cvtColor(source, luminance, cv::COLOR_RGB2GRAY);
    const cv::Mat bright = mapBright | (luminance > threshold);

    cv::Mat processed = source.clone();
    cv::Mat scale;
    cv::divide(threshold, luminance, scale);
    cv::Mat scale3;
    cv::cvtColor(scale, scale3, cv::COLOR_GRAY2RGB);
    cv::Mat clamped;
    cv::multiply(processed, scale3, clamped);
    clamped.copyTo(processed, bright & (luminance > threshold));

    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    return cv::connectedComponentsWithStats(bright, labels, stats, centroids, 8, CV_32S);
}

}  // namespace

int main(int argc, char** argv) {
    int32_t width = 8192;
    int32_t height = 4096;
    if (argc > 1 && (std::sscanf(argv[1], "%" SCNd32 "x%" SCNd32, &width, &height) != 2 ||
                     width < 16 || height < 16)) {
        std::fprintf(stderr, "usage: zok-opencv-bench [WIDTHxHEIGHT]\n");
        return 1;
    }
    ZOKPixelImage* image = zok_bench::MakeSceneImage(width, height);
    if (image == nullptr) {
        std::fprintf(stderr, "no memory for the image\n");
        return 1;
    }
    const cv::Mat source(height, width, CV_32FC3, image->GetPixelData());
    ZOKVisHDRILightParameters parameters;
    parameters.image = image;

    constexpr int kRuns = 9;
    std::vector<double> pipeline;
    std::vector<double> extraction;
    int components = 0;
    for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        components = RunPipeline(source, parameters.threshold);
        const Clock::time_point between = Clock::now();
        std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
            ZOKIVisHDRILightProcessing::CreateInstance());
        ZOKVisHDRILightResult result;
        const Clock::time_point extractionStart = Clock::now();
        const int32_t code = instance->ExtractLights(parameters, result);
        const Clock::time_point end = Clock::now();
        if (code != 0) {
            std::fprintf(stderr, "ExtractLights failed\n");
            return 1;
        }
        if (result.processedImage != nullptr) {
            result.processedImage->Release();
        }
        pipeline.push_back(Milliseconds(start, between));
        extraction.push_back(Milliseconds(extractionStart, end));
    }
    image->Release();
    const double pipelineMs = Median(pipeline);
    const double extractionMs = Median(extraction);
    std::printf("%" PRId32 "x%" PRId32
                ": OpenCV pipeline on %d threads %.1f ms (%d components), "
                "ExtractLights on one thread %.1f ms: %.2f x the pipeline's time (%s)\n",
                width, height, cv::getNumThreads(), pipelineMs, components, extractionMs,
                extractionMs / pipelineMs, extractionMs < pipelineMs ? "faster" : "NOT faster");
    return 0;
}

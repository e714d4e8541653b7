// What the benchmark programs share: the image library's thread count and running Google
// Benchmark on the arguments left over.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ZOKPixelImage.h"

namespace zok_bench {

/// Gives the image library every core, as the tool's --threads does by default.
inline void UseEveryCore() {
    const unsigned cores = std::thread::hardware_concurrency();
    ZOKPixelImage::SetThreadCount(cores > 0 ? static_cast<int32_t>(cores) : 1);
}

/// Takes --zok_threads=N: gives the image library N threads. False for any other argument.
inline bool TakeThreadsOption(const char* argument) {
    if (std::strncmp(argument, "--zok_threads=", 14) != 0) {
        return false;
    }
    ZOKPixelImage::SetThreadCount(std::atoi(argument + 14));
    return true;
}

/// Runs the registered benchmarks with Google Benchmark's own `arguments`; 1 when one of them
/// is unknown.
inline int RunBenchmarks(std::vector<char*>& arguments) {
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zok_bench

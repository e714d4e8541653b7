// Benchmarks of `hdri-lights view`: how long the page waits after a setting moves.
//
// Sources: a bundled HDRI (data/hdri/sunset.exr, 1024 x 512) upscaled by the library's box
// filter to 2048 x 1024 and 8192 x 4096, held by a viewer session served on 127.0.0.1 in this
// process. Each size has
//   extract   GET /api/extract with a threshold no earlier request used: one extraction,
//             the lights' quantities, the JSON, the picture and mask for the page
//   refresh   what the page sends for one change, at once: /api/extract, /api/settings,
//             /api/areas and /api/image?which=processed, until the last answer is in
//   cached    GET /api/extract of settings just extracted: the server's own overhead
//   cells, cells-plain   the mask of changed cells of one extraction, fast and plain form
// Times are wall-clock per iteration (UseRealTime), the client's view. The image library copies
// on every core, as `hdri-lights view` does by default; --zok_threads=N changes that.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/bench_main.h"

#include "viewer/server/float_image.h"
#include "viewer/server/viewer_server.h"
#include "viewer/server/viewer_session.h"

#ifndef ZOK_SAMPLE_HDRI
#error "ZOK_SAMPLE_HDRI names the bundled HDRI to upscale"
#endif

namespace {

using hdri_lights::viewer::ViewerServer;
using hdri_lights::viewer::ViewerSession;

/// A session on the sample upscaled to `width` x `height`, served on a free loopback port.
struct ServedImage {
    std::unique_ptr<ViewerSession> session;
    std::unique_ptr<ViewerServer> server;
    std::thread serving;
    int port = 0;

    ServedImage(int32_t width, int32_t height) {
        const zok_workflow::ImageHandle sample(
            ZOKPixelImage::CreateFromFile(ZOKString(ZOK_SAMPLE_HDRI), ZOKReadOnly, 0));
        if (!sample) {
            std::fprintf(stderr, "cannot read %s\n", ZOK_SAMPLE_HDRI);
            std::exit(1);
        }
        zok_workflow::ImageHandle source(sample->CreateResized(width, height, 1));
        session = std::make_unique<ViewerSession>(std::move(source), "sunset.exr",
                                                  std::numeric_limits<float>::max(),
                                                  hdri_lights::viewer::QueryItems{});
        server = std::make_unique<ViewerServer>(*session);
        port = server->Bind("127.0.0.1", 0);
        serving = std::thread([this] { server->Serve(); });
    }
    ~ServedImage() {
        server->Stop();
        serving.join();
    }
};

ServedImage& Served(int32_t width, int32_t height) {
    static std::map<int64_t, std::unique_ptr<ServedImage>> served;
    std::unique_ptr<ServedImage>& entry = served[int64_t{width} << 32 | height];
    if (!entry) {
        entry = std::make_unique<ServedImage>(width, height);
    }
    return *entry;
}

void Get(httplib::Client& client, const std::string& path, benchmark::State& state) {
    const httplib::Result result = client.Get(path.c_str());
    if (!result || result->status != 200) {
        state.SkipWithError(("GET " + path + " failed").c_str());
    }
}

/// A threshold no earlier iteration used, so that the server extracts afresh.
std::string FreshThreshold() {
    static int next = 0;
    return "threshold=" + std::to_string(1.0 + 0.001 * ++next);
}

void Extract(benchmark::State& state) {
    ServedImage& served =
        Served(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    httplib::Client client("127.0.0.1", served.port);
    client.set_read_timeout(60);
    for (auto _ : state) {
        Get(client, "/api/extract?" + FreshThreshold(), state);
    }
}

void Refresh(benchmark::State& state) {
    ServedImage& served =
        Served(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        const std::string query = FreshThreshold();
        std::vector<std::future<void>> answers;
        for (const char* path :
             {"/api/extract?", "/api/settings?", "/api/areas?", "/api/image?which=processed&"}) {
            answers.push_back(std::async(std::launch::async, [&, path] {
                httplib::Client client("127.0.0.1", served.port);
                client.set_read_timeout(60);
                Get(client, path + query, state);
            }));
        }
        for (std::future<void>& answer : answers) {
            answer.get();
        }
    }
}

void Cached(benchmark::State& state) {
    ServedImage& served =
        Served(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    httplib::Client client("127.0.0.1", served.port);
    Get(client, "/api/extract?threshold=2", state);
    for (auto _ : state) {
        Get(client, "/api/extract?threshold=2", state);
    }
}

/// The source and the processed image of one extraction with every area kept.
struct ExtractedPair {
    zok_workflow::ImageHandle source;
    zok_workflow::ImageHandle processed;
};

ExtractedPair& Extracted(int32_t width, int32_t height) {
    static std::map<int64_t, ExtractedPair> pairs;
    ExtractedPair& pair = pairs[int64_t{width} << 32 | height];
    if (!pair.source) {
        ServedImage& served = Served(width, height);
        pair.source =
            zok_workflow::ImageHandle(served.session->Source().CreateResized(width, height, 1));
        zok_workflow::ExtractionSettings settings;
        settings.Set("lights", "all");
        const zok_workflow::Instance instance = zok_workflow::CreateInstance();
        pair.processed = std::move(
            zok_workflow::RunExtraction(*instance, *pair.source.get(), settings, {}).processed);
    }
    return pair;
}

template <std::vector<uint8_t> (*Mark)(const ZOKPixelImage&, const ZOKPixelImage&)>
void Cells(benchmark::State& state) {
    const ExtractedPair& pair =
        Extracted(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mark(*pair.source.get(), *pair.processed.get()));
    }
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({2048, 1024})->Args({8192, 4096});
    benchmark->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Extract)->Apply(Sizes);
BENCHMARK(Refresh)->Apply(Sizes);
BENCHMARK(Cached)->Apply(Sizes);
BENCHMARK(Cells<hdri_lights::viewer::ChangedCells>)->Name("cells")->Apply(Sizes);
BENCHMARK(Cells<hdri_lights::viewer::ChangedCellsPlain>)->Name("cells-plain")->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments;
    zok_bench::UseEveryCore();
    for (int i = 0; i < argc; ++i) {
        if (!zok_bench::TakeThreadsOption(argv[i])) {
            arguments.push_back(argv[i]);
        }
    }
    return zok_bench::RunBenchmarks(arguments);
}

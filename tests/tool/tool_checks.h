// What the tool's end-to-end tests check a run against: the library's own extraction of the
// same HDRI, the reference results' keys, and where two results first differ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "../test_support.h"
#include "files/lights_json.h"
#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"
#include "tool_runner.h"
#include "workflow/kept_light_quantities.h"

namespace tool_test {

/// Everything a run printed, for failure messages.
inline std::string Describe(const ToolRun& run) {
    return "exit code " + std::to_string(run.exitCode) + "\n--- stdout:\n" +
           run.out.substr(0, 2000) + "\n--- stderr:\n" + run.err.substr(0, 2000);
}

/// The tool's options for the component's literal result: no cut of weak lights.
inline const std::vector<std::string> kLiteral = {"--min-share", "0"};

/// A path as the JSON writes it inside a string: with its backslashes (Windows' separators)
/// escaped.
inline std::string JsonEscaped(std::string path) {
    for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2) {
        path.insert(at, 1, '\\');
    }
    return path;
}

inline std::size_t CountLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

/// The library's own extraction of an HDRI in the bundled directory, as a host runs it.
struct LibraryRun {
    zok_test::ImageRef source;
    zok_test::ImageRef processed;
    ZOKVisHDRILightResult result;
    std::vector<zok::scene::LightQuantities> quantities;
    std::string json;  // with `name` as the source, as the tool writes it when given `name`
};

inline void RunLibrary(const std::string& name, ZOKVisHDRILightParameters parameters,
                       LibraryRun& run) {
    run.source = zok_test::ImageRef(ZOKPixelImage::CreateFromFile(
        ZOKString((zok_test::HdriDir() + "/" + name).c_str()), ZOKReadOnly, 0));
    ASSERT_TRUE(run.source) << name;
    parameters.image = run.source.get();
    std::unique_ptr<ZOKIVisHDRILightProcessing> instance(
        ZOKIVisHDRILightProcessing::CreateInstance());
    ASSERT_EQ(instance->ExtractLights(parameters, run.result), 0) << name;
    run.processed = zok_test::ImageRef(run.result.processedImage);
    int32_t width = 0;
    int32_t height = 0;
    run.source->GetSize(width, height);
    // The component's lights in its order, each with its rank, as the tool lists them with
    // --min-share 0
    std::vector<int32_t> ranks(run.result.lights.size());
    std::iota(ranks.begin(), ranks.end(), 1);
    run.quantities =
        zok_workflow::KeptLightQuantities(*instance, *run.source.get(), run.result, parameters);
    run.json = FormatLightsJson(name, width, height, run.result, run.quantities, {}, ranks);
}

/// A JSON line without the members the tool adds after "lights" (settings, run facts, tool).
inline std::string WithoutRunRecord(const std::string& json) {
    const std::size_t later = json.find("], \"settings\": ");
    return later == std::string::npos ? json : json.substr(0, later + 1) + "}\n";
}

/// The tool's JSON without the scene library's keys of each light (they come last in each),
/// for comparison with the reference results, which hold the component's keys only.
inline std::string ComponentKeys(const std::string& json) {
    // The scene keys run from "irradiance" to the end of their light's object. Searched by
    // hand: std::regex trips GCC 12's uninitialised-use warning in the sanitizer build.
    const std::string sceneKeys = ", \"irradiance\": ";
    std::string kept;
    std::size_t from = 0;
    for (std::size_t at = json.find(sceneKeys); at != std::string::npos;
         at = json.find(sceneKeys, from)) {
        kept.append(json, from, at - from);
        from = std::min(json.find('}', at), json.size());
    }
    kept.append(json, from);
    return WithoutRunRecord(kept);
}

/// Where two JSON texts first differ: the field, the light it belongs to and both values.
inline std::string FirstDifference(const std::string& actual, const std::string& expected) {
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    if (at == actual.size() && at == expected.size()) {
        return "identical";
    }
    const std::size_t keyEnd = actual.rfind("\": ", at);
    const std::size_t keyStart = keyEnd == std::string::npos ? 0 : actual.rfind('"', keyEnd - 1);
    const std::string key =
        keyEnd == std::string::npos ? "?" : actual.substr(keyStart + 1, keyEnd - keyStart - 1);
    std::size_t light = 0;
    for (std::size_t p = actual.find("{\"verticalAngle\""); p != std::string::npos && p < at;
         p = actual.find("{\"verticalAngle\"", p + 1)) {
        ++light;
    }
    const auto token = [at](const std::string& text) {
        std::size_t start = text.find_last_of(" [", at == 0 ? 0 : at - 1);
        start = start == std::string::npos ? 0 : start + 1;
        const std::size_t end = text.find_first_of(",]}", at);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    return "first difference at byte " + std::to_string(at) + ", field \"" + key + "\"" +
           (light > 0 ? " of light " + std::to_string(light) : std::string()) + ": tool wrote " +
           token(actual) + ", expected " + token(expected);
}

/// First pixel and channel where two images' R, G, B differ in their bits, or "".
inline std::string FirstPixelDifference(ZOKPixelImage* a, ZOKPixelImage* b) {
    int32_t wa = 0, ha = 0, wb = 0, hb = 0;
    a->GetSize(wa, ha);
    b->GetSize(wb, hb);
    if (wa != wb || ha != hb) {
        return "sizes differ";
    }
    for (int32_t y = 0; y < ha; ++y) {
        for (int32_t x = 0; x < wa; ++x) {
            const float* pa = zok_test::PixelAt(a, x, y);
            const float* pb = zok_test::PixelAt(b, x, y);
            for (int k = 0; k < 3; ++k) {
                if (zok_test::Bits(pa[k]) != zok_test::Bits(pb[k])) {
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                           std::to_string(k) + ": " + std::to_string(pa[k]) + " vs " +
                           std::to_string(pb[k]);
                }
            }
        }
    }
    return "";
}

}  // namespace tool_test

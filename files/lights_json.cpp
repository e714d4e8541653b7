/*
 * Builds the JSON line for one extraction by appending keys and values in a fixed order to one
 * string. ExtractionJson unpacks a workflow outcome for the longer FormatLightsJson, which writes
 * the image facts, then the lights, then members prepared by its caller. Fractional numbers pass
 * through the ShortestDecimal overloads, so a value's static type decides its digits. Separators
 * are written by hand: a new key must bring its own.
 */
#include "files/lights_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <system_error>

#include "interface/ZOKVisHDRILightVersion.h"
#include "util/shortest_decimal.h"
#include "util/text.h"

#include "scene/directions.h"

namespace hdri_lights {

namespace {

// Float needs its own overload: 0.1f prints as 0.1 here, but widened to double it would print as
// 0.10000000149011612. Non-finite values become null because JSON has no NaN or infinity.
std::string ShortestDecimal(float value) {
    return zok_util::ShortestDecimal(value, zok_util::NonFinite::Null);
}

std::string ShortestDecimal(double value) {
    return zok_util::ShortestDecimal(value, zok_util::NonFinite::Null);
}

// T is named at each call and picks the ShortestDecimal overload. The values 1, 0.5 and 0 give [1,
// 0.5, 0]; an empty list gives [].
template <typename T>
void AppendArray(std::string& out, std::initializer_list<T> values) {
    out += '[';
    bool first = true;
    for (const T v : values) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += ShortestDecimal(v);
    }
    out += ']';
}

/// The keys the scene library adds to a light, after the component's own.
void AppendQuantities(std::string& out, const zok::scene::LightQuantities& quantities) {
    // Every key here opens with a comma, which relies on the light's object already holding the
    // component's keys.
    out += ", \"irradiance\": ";
    AppendArray<double>(
        out, {quantities.irradiance[0], quantities.irradiance[1], quantities.irradiance[2]});
    out += ", \"normalIrradiance\": ";
    AppendArray<double>(out, {quantities.normalIrradiance[0], quantities.normalIrradiance[1],
                              quantities.normalIrradiance[2]});
    out += ", \"solidAngle\": ";
    out += ShortestDecimal(quantities.solidAngle);
    out += ", \"coneHalfAngle\": ";
    out += ShortestDecimal(quantities.coneHalfAngle);
    out += ", \"angularDiameter\": ";
    out += ShortestDecimal(quantities.angularDiameter);
    const zok::scene::LightSpread& spread = quantities.spread;
    out += ", \"longAxis\": ";
    AppendArray<double>(out, {spread.majorAxis.x, spread.majorAxis.y, spread.majorAxis.z});
    out += ", \"longHalfAngle\": ";
    out += ShortestDecimal(spread.majorHalfExtent);
    out += ", \"shortHalfAngle\": ";
    out += ShortestDecimal(spread.minorHalfExtent);
    out += ", \"energyDirection\": ";
    const zok::scene::Vector3& direction = quantities.energyDirection;
    AppendArray<double>(out, {direction.x, direction.y, direction.z});
    out += ", \"imageEnergyDirection\": ";
    const zok::scene::Vector3& inImage = quantities.imageEnergyDirection;
    AppendArray<double>(out, {inImage.x, inImage.y, inImage.z});
    out += ", \"elevation\": ";
    // Both angles are taken from energyDirection, not from the imageEnergyDirection written just
    // before.
    out += ShortestDecimal(zok::scene::ElevationDegrees(direction));
    out += ", \"azimuth\": ";
    out += ShortestDecimal(zok::scene::AzimuthDegrees(direction));
}

}  // namespace

std::string FormatJsonNumber(float value) {
    return ShortestDecimal(value);
}

std::string FormatJsonNumber(double value) {
    return ShortestDecimal(value);
}

std::string FormatJsonString(std::string_view text) {
    return zok_util::JsonString(text);
}

// With empty quantities, and the default ranks and later members, the longer overload writes the
// component's own keys alone.
std::string FormatLightsJson(std::string_view source, int32_t width, int32_t height,
                             const ZOKVisHDRILightResult& result) {
    return FormatLightsJson(source, width, height, result, {});
}

std::string FormatLightsJson(std::string_view source, int32_t width, int32_t height,
                             const ZOKVisHDRILightResult& result,
                             const std::vector<zok::scene::LightQuantities>& quantities,
                             std::string_view laterMembers, const std::vector<int32_t>& ranks) {
    std::string out;
    // Only a first guess to save reallocations: 10 lights reserve 128 + 2560 = 2688 bytes, and
    // longer text still makes the string grow.
    out.reserve(128 + result.lights.size() * 256);
    out += "{\"source\": ";
    out += FormatJsonString(source);
    out += ", \"width\": ";
    out += std::to_string(width);
    out += ", \"height\": ";
    out += std::to_string(height);
    out += ", \"mapMaximum\": ";
    out += ShortestDecimal(result.mapMaximum);
    out += ", \"lights\": [";
    for (std::size_t index = 0; index < result.lights.size(); ++index) {
        const ZOKVisHDRILight& light = result.lights[index];
        if (index > 0) {
            out += ", ";
        }
        out += "{\"verticalAngle\": ";
        out += ShortestDecimal(light.verticalAngle);
        out += ", \"horizontalAngle\": ";
        out += ShortestDecimal(light.horizontalAngle);
        out += ", \"direction\": ";
        AppendArray<float>(out, {light.direction.x, light.direction.y, light.direction.z});
        out += ", \"pixelCount\": ";
        out += std::to_string(light.pixelCount);
        out += ", \"intensity\": ";
        out += ShortestDecimal(light.intensity);
        out += ", \"colour\": ";
        AppendArray<float>(
            out, {light.colour.red, light.colour.green, light.colour.blue, light.colour.alpha});
        // Quantities and ranks are matched to lights by position, each with its own bounds check:
        // with 3 lights and 2 ranks, the third light gets no rank key.
        if (index < quantities.size()) {
            AppendQuantities(out, quantities[index]);
        }
        if (index < ranks.size()) {
            out += ", \"rank\": " + std::to_string(ranks[index]);
        }
        out += '}';
    }
    out += ']';
    // Copied without escaping or an added separator, so non-empty text must begin with a comma and
    // hold valid JSON members.
    out += laterMembers;
    out += "}\n";
    return out;
}

std::string ToolNameAndVersion() {
    return std::string(kToolName) + " " + ZOK_VIS_HDRI_VERSION_STRING;
}

std::string ExtractionJson(std::string_view source, const zok_workflow::ExtractionOutcome& outcome,
                           const zok_workflow::ExtractionSettings& settings) {
    // Temporaries made for these arguments live until the call returns, and the result owns its
    // text, so no view outlives what it points to.
    return FormatLightsJson(source, outcome.facts.width, outcome.facts.height, outcome.Record(),
                            outcome.quantities,
                            zok_workflow::RunJsonMembers(settings, outcome.facts, kToolName,
                                                         ZOK_VIS_HDRI_VERSION_STRING),
                            outcome.ranks);
}

}  // namespace hdri_lights

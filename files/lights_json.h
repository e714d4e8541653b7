// The machine-readable form of one extraction, as `hdri-lights` writes it.
//
// One line of JSON, ending in a newline:
//
//   {"source": S, "width": W, "height": H, "mapMaximum": f, "lights": [{"verticalAngle": d,
//    "horizontalAngle": d, "direction": [x, y, z], "pixelCount": n, "intensity": f,
//    "colour": [r, g, b, a]}, ...]}
//
// Given the scene library's quantities, each light goes on after "colour" with
// "irradiance": [r, g, b], "solidAngle": sr, "coneHalfAngle": degrees, "energyDirection":
// [x, y, z], "elevation": degrees, "azimuth": degrees (the last two of "direction"), doubles.
//
// with ", " and ": " as separators and the keys in exactly this order. Each number is the
// shortest decimal that reads back to the same value in the field's own type (a float field
// as a float, a double field as a double), so that parsing the text gives the library's
// values to the last bit; an integral value prints without a fraction ("1"), NaN and the
// infinities print as null. Pipelines and the reference results depend on this form byte for
// byte: change it only together with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"
#include "workflow/extraction_run.h"
#include "workflow/extraction_settings.h"

namespace hdri_lights {

/// The shortest round-trip decimal of `value` as a float, or "null" when it is not finite.
std::string FormatJsonNumber(float value);
/// The shortest round-trip decimal of `value` as a double, or "null" when it is not finite.
std::string FormatJsonNumber(double value);
/// `text` as a JSON string literal, quotes included. Bytes that are not valid UTF-8 become
/// U+FFFD.
std::string FormatJsonString(std::string_view text);

/// The JSON line (newline included) for the extraction of the image `source` of
/// `width` x `height` pixels that produced `result`. `source` is written as given.
std::string FormatLightsJson(std::string_view source, int32_t width, int32_t height,
                             const ZOKVisHDRILightResult& result);
/// The same line with the quantities of each light (in the result's order) and its rank among
/// the component's lights ("rank", when `ranks` has it) after its own keys, and `laterMembers`
/// (each with its leading ", ", e.g. the workflow's RunJsonMembers) after "lights", before the
/// closing brace.
std::string FormatLightsJson(std::string_view source, int32_t width, int32_t height,
                             const ZOKVisHDRILightResult& result,
                             const std::vector<zok::scene::LightQuantities>& quantities,
                             std::string_view laterMembers = {},
                             const std::vector<int32_t>& ranks = {});

/// The program every front's results name as their writer.
inline constexpr std::string_view kToolName = "hdri-lights";
/// "hdri-lights 1.0.0", as OpenEXR outputs record it.
std::string ToolNameAndVersion();

/// The JSON line of one extraction of the workflow, as every front writes it: the result of
/// `outcome` with its quantities, then the settings record of `settings`, the run's facts and
/// the tool (kToolName and this version).
std::string ExtractionJson(std::string_view source, const zok_workflow::ExtractionOutcome& outcome,
                           const zok_workflow::ExtractionSettings& settings);

}  // namespace hdri_lights

// The library's own tests name it as a free function, as a host would.
using hdri_lights::FormatLightsJson;

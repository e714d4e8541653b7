// One extraction as every front runs it: the component, plus what a user needs around it so
// that a result is never quietly bad.
//
// RunExtraction, in this order:
//   1. Takes the reduction ("reduction", or the image's width / "map-width") and refuses one
//      that leaves no detection map for this image (SettingError).
//   2. Counts the source's non-finite pixels (NaN or infinite R, G or B). With
//      "repair-non-finite" it extracts from a repaired copy (NaN and -inf become 0, +inf the
//      largest finite value of the source's pixel type, RunOptions::largestFinite); without
//      it, it warns with the count and goes on. Counts the pixels with a negative R, G or B
//      and the lowest such value, warns of them when they take away kNegativeShareWarned of
//      the image's energy or more, and with "repair-negative" extracts from a copy with them
//      set to 0 (and says so).
//   3. With "threshold-relative" F it runs the component once to learn the detection map's
//      maximum M (which does not depend on the threshold) and uses the float F x M.
//   4. Runs the component with the settings.
//   5. Fails (ExtractionError) when the map maximum or any field of any light is not finite,
//      naming the light and the count of non-finite pixels and pointing at the repair.
//   6. Computes every light's quantities and cuts the lights by strength (the luminance of
//      the irradiance Σ ΔL·dω): every light below "min-share" x the strongest's (when that is
//      above 0), or whose area has fewer than "min-pixels" pixels, is dropped wherever it
//      ranks, and "strongest" N keeps the N strongest. The dropped lights' areas get the R, G
//      and B of the image they were extracted from back, exactly as the component restores
//      every area past the number it keeps, so that the processed image removes what the
//      returned lights stand for. With a share or "strongest" the lights are listed strongest
//      first, and a light whose angular diameter passes kWidestLightDegrees is sky rather
//      than a light (no one light renders as it does) and stays in the environment; with
//      neither ("min-share" 0) the result is the component's, in its order.
//   7. Warns (ResultWarnings) of an image that is not 2:1, of no light because nothing passes
//      the threshold, of a light that covers most of the image or is of one colour channel.
//   8. When asked (for a preview), runs once more with every area kept.
// The source image is never changed.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "scene/light_quantities.h"
#include "workflow/component_handles.h"
#include "workflow/extraction_settings.h"
#include "workflow/result_warnings.h"

namespace zok_workflow {

/// What the run found out beside the component's result; each front reports it as it can
/// (the JSON's "run" record, stderr warnings, Python warnings).
struct ExtractionFacts {
    int32_t width = 0;
    int32_t height = 0;
    float threshold = 0.0f;              ///< the threshold the component used
    int32_t reduction = 0;               ///< the reduction it used (see "map-width")
    uint64_t nonFinitePixels = 0;        ///< source pixels with a NaN or infinite R, G or B
    bool nonFiniteRepaired = false;      ///< the extraction ran on the repaired copy
    uint64_t negativePixels = 0;         ///< source pixels with a finite R, G or B below 0
    float mostNegative = 0.0f;           ///< the lowest of those values
    bool negativeRepaired = false;       ///< they were set to 0 before the extraction
    std::size_t lightsBeforeCuts = 0;    ///< lights the component gave before the cuts
    std::vector<ImageWarning> warnings;  ///< about this image and its lights
};

/// Degrees: the angular diameter beyond which an area is sky, not a light (see step 6).
inline constexpr double kWidestLightDegrees = 60.0;

struct ExtractionOutcome {
    float mapMaximum = 0.0f;
    /// After the cuts: strongest first when a share or "strongest" chose them, else in the
    /// component's order.
    std::vector<ZOKVisHDRILight> lights;
    /// One per light: its rank among the component's lights (1 its best).
    std::vector<int32_t> ranks;
    /// One per light: its irradiance, solid angle, cone and energy direction.
    std::vector<zok::scene::LightQuantities> quantities;
    /// What the component got for the returned lights (its image left null).
    ZOKVisHDRILightParameters parameters;
    ImageHandle processed;        ///< the source with the lights' areas removed
    ImageHandle allAreasRemoved;  ///< with every area removed; only when asked
    /// The image the lights were extracted from: the source, or its repaired copy; only when
    /// asked.
    ImageHandle input;
    ExtractionFacts facts;

    /// The result record for the JSON and table writers; it does not own the processed image.
    ZOKVisHDRILightResult Record() const;
};

struct RunOptions {
    std::string name;           ///< how messages name the source ("sky.exr")
    bool wantAllAreas = false;  ///< fill ExtractionOutcome::allAreasRemoved
    bool wantInput = false;     ///< fill ExtractionOutcome::input (for the energy audit)
    /// What "repair-non-finite" puts for +inf: the largest finite value of the type the
    /// source's pixels were stored in (65504 for half-float files, where +inf stands for
    /// anything beyond it).
    float largestFinite = std::numeric_limits<float>::max();
};

/// A new instance of the component; throws ExtractionError when none can be had.
Instance CreateInstance();

/// Runs one extraction of `source` with `settings` (Check()ed by the caller, who also reports
/// settings.Warnings() once) on `instance`.
/// Throws SettingError for a setting that makes no sense for this image, ExtractionError
/// when the component fails or a result is not finite.
ExtractionOutcome RunExtraction(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                                const ExtractionSettings& settings, const RunOptions& options);

/// One call of the component on `source` with `parameters` (its image and paths set here).
/// Throws ExtractionError naming `name` when it fails.
void ExtractOnce(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                 ZOKVisHDRILightParameters parameters, std::string_view name, OwnedResult& result);

/// The members that follow "lights" in the JSON of one extraction, each with its leading
/// ", ": the settings record (ExtractionSettings::ToJson), the run's facts and the program
/// that ran it:
///   , "settings": {...}, "run": {"threshold": 1.4, "nonFinitePixels": 0,
///   "nonFiniteRepaired": false, "negativePixels": 0, "mostNegative": 0,
///   "negativeRepaired": false, "lightsBeforeCuts": 2, "reduction": 4}, "tool": "hdri-lights",
///   "toolVersion": "1.0.0"
std::string RunJsonMembers(const ExtractionSettings& settings, const ExtractionFacts& facts,
                           std::string_view toolName, std::string_view toolVersion);

}  // namespace zok_workflow

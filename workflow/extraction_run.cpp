/*
 * Turns one source image into a finished outcome: it checks the reduction, counts bad pixels and
 * repairs them if asked, runs the component, accepts only finite results, then cuts the light list
 * by the settings. RunExtraction drives this, and ExtractOnce makes the real run, the threshold
 * probe and the all-areas run on the same instance, so what is read from that instance depends on
 * the order of calls. Repairs go to a copy of the source. Image references move from the result
 * record to the outcome, and failures leave as SettingError or ExtractionError.
 */
#include "workflow/extraction_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "scene/light_quantities.h"
#include "util/text.h"
#include "workflow/kept_light_quantities.h"
#include "workflow/negative_pixels.h"
#include "workflow/non_finite.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace zok_workflow {

namespace {

/// The first field of the result that is not finite, as "light 2's intensity", or "".
std::string FirstNonFiniteField(const ZOKVisHDRILightResult& result) {
    // std::isfinite is false for NaN as well as for both infinities, so one test covers each
    // field. The first bad field ends the search; the empty string at the end is what
    // RunExtraction takes as success.
    if (!std::isfinite(result.mapMaximum)) {
        return "the detection map's maximum";
    }
    for (std::size_t i = 0; i < result.lights.size(); ++i) {
        const ZOKVisHDRILight& light = result.lights[i];
        // Lights are numbered from 1 in the component's order, before any cut: i = 1 gives "light
        // 2's ".
        const std::string which = "light " + std::to_string(i + 1) + "'s ";
        if (!std::isfinite(light.intensity)) {
            return which + "intensity";
        }
        if (!std::isfinite(light.colour.red) || !std::isfinite(light.colour.green) ||
            !std::isfinite(light.colour.blue)) {
            return which + "colour";
        }
        if (!std::isfinite(light.direction.x) || !std::isfinite(light.direction.y) ||
            !std::isfinite(light.direction.z) || !std::isfinite(light.verticalAngle) ||
            !std::isfinite(light.horizontalAngle)) {
            return which + "direction";
        }
    }
    return "";
}

/// A light's strength: the luminance of its irradiance Σ ΔL·dω.
double Strength(const zok::scene::LightQuantities& quantities) {
    return zok::scene::Luminance(quantities.irradiance);
}

/// The component's indices of the lights that pass the cuts, in the order they are listed: with
/// a share or "strongest", a light wider than kWidestLightDegrees is sky and stays in the
/// environment;
/// every light below "min-share" of the strongest's irradiance (when that is above 0) or with
/// fewer than "min-pixels" pixels is dropped wherever it ranks; "strongest" N keeps the N of
/// highest irradiance. With a share or "strongest" the lights are listed strongest first (ties
/// in the component's order); without, in the component's order.
std::vector<std::size_t> SelectLights(const std::vector<ZOKVisHDRILight>& lights,
                                      const std::vector<zok::scene::LightQuantities>& quantities,
                                      const ExtractionSettings& settings) {
    // Without a share or a "strongest" count no light is treated as sky, however wide, and the
    // order stays the component's; only the pixel minimum can then drop a light.
    const bool selecting = settings.minShare > 0.0f || settings.strongest > 0;
    const auto sky = [&](std::size_t i) {
        return selecting && quantities[i].angularDiameter > kWidestLightDegrees;
    };
    // Sky is left out of the maximum, or it would raise the bar for the real lights. With
    // strengths 10, 4, 2 and a sky of 50, a share of 0.25 gives a bar of 2.5 and keeps 10 and 4;
    // counting the sky would make it 12.5 and drop them all.
    double strongest = 0.0;
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        if (!sky(i)) {
            strongest = std::max(strongest, Strength(quantities[i]));
        }
    }
    const bool shareCut = settings.minShare > 0.0f && strongest > 0.0;
    const double least = static_cast<double>(settings.minShare) * strongest;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        // Both comparisons are strict, so a light exactly at the share or at the pixel minimum
        // stays.
        if (sky(i) || (shareCut && Strength(quantities[i]) < least) ||
            lights[i].pixelCount < settings.minPixels) {
            continue;
        }
        kept.push_back(i);
    }
    if (settings.minShare > 0.0f || settings.strongest > 0) {
        // The indices are sorted, not the lights, so each still points into the component's
        // lights, quantities and pixel lists. The stable sort is what keeps equal strengths in the
        // component's order.
        std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
            return Strength(quantities[a]) > Strength(quantities[b]);
        });
    }
    // Cutting the tail keeps the strongest only because the list was sorted just above. It comes
    // after the other cuts, so N counts lights that passed them; with fewer than N, all stay.
    if (settings.strongest > 0 && kept.size() > static_cast<std::size_t>(settings.strongest)) {
        kept.resize(static_cast<std::size_t>(settings.strongest));
    }
    return kept;
}

/// Copies the R, G and B of `input` into `processed` over each pixel of the lights not in
/// `kept`, as the component restores the areas past the number it keeps.
void RestoreDroppedLights(const ZOKPixelImage& input, ZOKPixelImage& processed,
                          const std::vector<std::vector<zok::scene::PixelPosition>>& pixels,
                          const std::vector<std::size_t>& kept) {
    int32_t width = 0;
    int32_t height = 0;
    input.GetSize(width, height);
    // The two images may have different channel counts, so each gets its own stride. Pixel (1, 2)
    // of an image 4 wide is offset 9: float 27 with three channels, float 36 with four.
    const std::size_t inputChannels = static_cast<std::size_t>(input.GetChannelCount());
    const std::size_t processedChannels = static_cast<std::size_t>(processed.GetChannelCount());
    for (std::size_t light = 0; light < pixels.size(); ++light) {
        // The position in the pixel lists must be the component's light index, as in "kept"; lists
        // in another order would restore the wrong areas.
        if (std::find(kept.begin(), kept.end(), light) != kept.end()) {
            continue;
        }
        for (const zok::scene::PixelPosition& pixel : pixels[light]) {
            // A position outside the image is clamped to the nearest edge pixel, which keeps the
            // offset inside both buffers.
            const std::size_t offset =
                static_cast<std::size_t>(std::clamp(pixel.y, 0, height - 1)) *
                    static_cast<std::size_t>(width) +
                static_cast<std::size_t>(std::clamp(pixel.x, 0, width - 1));
            const float* from = input.GetPixelData() + offset * inputChannels;
            float* to = processed.GetPixelData() + offset * processedChannels;
            // Only the first three floats are written; a fourth channel of the processed image
            // keeps what the component put there.
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

/// What to do about finite values too large for the lights' sums: a light's removed energy
/// is squared in single precision for its colour, so it must stay below about 1.8e19, which
/// values up to 1e18 keep even for a light of the whole sphere (4 pi steradians).
std::string ScaleDownAdvice(float largest) {
    constexpr double kSafeLargest = 1e18;
    // The power of ten is rounded up so that the scaled maximum ends at or below the limit: 5e18
    // gives log10(5) = 0.7, so 1e-1 and 5e17; 3e20 gives 2.5, so 1e-3 and 3e17. The floor of 1 in
    // the next line keeps the advice a real reduction when the largest value is already under the
    // limit, and also covers the minus infinity that log10 gives for 0.
    const double exponent = std::ceil(std::log10(static_cast<double>(largest) / kSafeLargest));
    const std::string factor = "1e-" + std::to_string(static_cast<int>(std::max(1.0, exponent)));
    return ": the image's values, up to " + ShortestText(largest) +
           ", are too large to sum; scale the image by " + factor +
           " (so that no value passes 1e18) and extract again: the lights scale with it";
}

}  // namespace

// The record borrows the processed image: no reference is added, so it must not outlive this
// outcome, nor be put in an OwnedResult, which would release the image a second time.
ZOKVisHDRILightResult ExtractionOutcome::Record() const {
    ZOKVisHDRILightResult record;
    record.mapMaximum = mapMaximum;
    record.processedImage = processed.get();
    record.lights = lights;
    return record;
}

Instance CreateInstance() {
    Instance instance(ZOKIVisHDRILightProcessing::CreateInstance());
    if (!instance) {
        throw ExtractionError("cannot create an extraction instance (out of memory)");
    }
    return instance;
}

// The parameters arrive by value, so the changes below never reach the caller's. The result must
// hold no image on entry, since a new pointer written over an old one would lose that reference.
void ExtractOnce(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                 ZOKVisHDRILightParameters parameters, std::string_view name, OwnedResult& result) {
    parameters.image = &source;
    parameters.imagePath = "";
    parameters.outputPath = "";
    // Success needs both S_OK and a processed image, so callers can use the image without a null
    // test.
    if (instance.ExtractLights(parameters, result.record) == S_OK &&
        result.record.processedImage != nullptr) {
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    source.GetSize(width, height);
    // The size is examined only after a failure, to give a more exact message; it does not stop a
    // run beforehand.
    if (width > kZOKVisHDRILightMaxImageSide || height > kZOKVisHDRILightMaxImageSide) {
        throw ExtractionError(std::string(name) + ": extraction failed: the image is " +
                              std::to_string(width) + " x " + std::to_string(height) +
                              " pixels, more than " + std::to_string(kZOKVisHDRILightMaxImageSide) +
                              " on a side");
    }
    throw ExtractionError(std::string(name) + ": extraction failed");
}

/// The threshold of the run: the setting, or F x the detection map's maximum with
/// "threshold-relative" (the maximum does not depend on the threshold, so a first run with no
/// light kept measures it).
float RunThreshold(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& input,
                   const ZOKVisHDRILightParameters& parameters, const ExtractionSettings& settings,
                   const std::string& name) {
    if (!settings.thresholdRelative) {
        return settings.threshold;
    }
    ZOKVisHDRILightParameters probe = parameters;
    probe.threshold = std::numeric_limits<float>::max();
    probe.lightsToKeep = 0;
    // The probe has its own result, so its image is released on return and the caller's result
    // stays empty for the real run.
    OwnedResult probeResult;
    ExtractOnce(instance, input, probe, name, probeResult);
    const float maximum = probeResult.record.mapMaximum;
    // Zero, negative, NaN and infinite maxima are refused, as a fraction of them would be no
    // usable threshold. For a maximum of 8, a setting of 0.5 returns 4.
    if (!std::isfinite(maximum) || !(maximum > 0.0f)) {
        throw ExtractionError(name + ": --threshold-relative: the detection map's maximum is " +
                              ShortestText(maximum) + ", so no threshold can be relative to it");
    }
    return *settings.thresholdRelative * maximum;
}

ExtractionOutcome RunExtraction(ZOKIVisHDRILightProcessing& instance, ZOKPixelImage& source,
                                const ExtractionSettings& settings, const RunOptions& options) {
    ExtractionOutcome outcome;
    ExtractionFacts& facts = outcome.facts;
    source.GetSize(facts.width, facts.height);
    const std::string& name = options.name;

    // A detection map of at least one cell
    facts.reduction = settings.ReductionFor(facts.width);
    const int32_t shorterSide = std::min(facts.width, facts.height);
    // A reduction equal to the shorter side still passes: a 2048 x 1024 image takes 1024 and
    // refuses 1025. An image with an empty side skips this test. The refusal is a SettingError,
    // which callers can tell from a failed extraction.
    if (shorterSide > 0 && facts.reduction > shorterSide) {
        const std::string image =
            " leaves no detection map for this " + std::to_string(facts.width) + " x " +
            std::to_string(facts.height) + " image (at most " + std::to_string(shorterSide) + ")";
        // With a map width set, the reduction was derived from it, so the message names the
        // setting the user gave as well as the result.
        throw SettingError(settings.mapWidth
                               ? "--map-width: " + std::to_string(*settings.mapWidth) +
                                     " gives a reduction of " + std::to_string(facts.reduction) +
                                     ", which" + image
                               : "--reduction: " + std::to_string(facts.reduction) + image);
    }

    // Non-finite pixels
    facts.nonFinitePixels = CountNonFinitePixels(source);
    const bool repair = facts.nonFinitePixels > 0 && settings.repairNonFinite;
    if (facts.nonFinitePixels > 0 && !repair) {
        facts.warnings.push_back(
            {"non-finite pixels",
             name + ": " + zok_util::Plural(facts.nonFinitePixels, "pixel is", "pixels are") +
                 " not finite (NaN or infinite); --repair-non-finite "
                 "replaces them"});
    }

    // Negative pixels
    const NegativePixels negative = CountNegativePixels(source);
    facts.negativePixels = negative.count;
    facts.mostNegative = negative.mostNegative;
    const bool repairNegative = negative.count > 0 && settings.repairNegative;
    // A repair is always reported, because it changes pixels; unrepaired negatives are reported
    // only from a certain share of the energy. The facts hold the count in either case.
    if (negative.count > 0 && (repairNegative || negative.energyShare >= kNegativeShareWarned)) {
        const std::string what =
            zok_util::Plural(negative.count, "pixel", "pixels") +
            " with a negative R, G or B (down to " + ShortestText(negative.mostNegative) + ", " +
            ShortestText(static_cast<float>(negative.energyShare)) + " of the image's energy)";
        facts.warnings.push_back(
            repairNegative
                ? ImageWarning{"negative pixels repaired", name + ": " + what + " set to 0"}
                : ImageWarning{"negative pixels",
                               name + ": " + what +
                                   ": a renderer reads them as light taken away; "
                                   "--repair-negative sets them to 0"});
    }
    ZOKVisHDRILightParameters parameters;
    settings.ApplyTo(parameters);
    // Set after ApplyTo, so the reduction checked against the image above is the one that runs.
    parameters.reductionFactor = facts.reduction;

    // The extraction, held to finite results. A repaired +inf takes the largest finite value
    // of the stored type; when that is too large for the lights' sums (the largest float is),
    // the image's own largest finite value takes its place.
    float infinityBecomes = options.largestFinite;
    ImageHandle repaired;
    OwnedResult result;
    // At most two passes: the only way back to the top needs a replacement value strictly smaller
    // than the last, and the second pass already uses the image's own largest value.
    for (;;) {
        if (repair) {
            // Each pass starts again from the source, because in an earlier copy the infinities
            // are already overwritten and could not be found again. The negative repair is
            // therefore repeated too.
            repaired = RepairedCopy(source, infinityBecomes);
            if (!repaired) {
                throw ExtractionError(name + ": out of memory for the repaired copy");
            }
            facts.nonFiniteRepaired = true;
        }
        if (repairNegative) {
            // An existing copy is edited in place; otherwise one is made here, so the caller's
            // pixels are never written.
            if (repaired) {
                SetNegativesToZero(*repaired.get());
            } else {
                repaired = WithoutNegatives(source);
            }
            if (!repaired) {
                throw ExtractionError(name + ": out of memory for the repaired copy");
            }
            facts.negativeRepaired = true;
        }
        ZOKPixelImage& input = repaired ? *repaired.get() : source;
        // Measured inside the loop because a relative threshold follows the map's maximum, which
        // can change with the value that replaced +inf.
        parameters.threshold = RunThreshold(instance, input, parameters, settings, name);
        ExtractOnce(instance, input, parameters, name, result);
        const std::string nonFinite = FirstNonFiniteField(result.record);
        if (nonFinite.empty()) {
            break;
        }
        const LargestValues largest = repair ? FindLargestValues(source) : LargestValues();
        // A retry helps only if there was a +inf and the image's own maximum is smaller than what
        // replaced it. If 3.4e38 made the sums overflow and the largest finite pixel is 5000, the
        // next pass uses 5000. Without the repair, "largest" is left at its defaults and is not
        // used.
        if (repair && largest.positiveInfinity && largest.largestFinite < infinityBecomes) {
            facts.warnings.push_back(
                {"+inf too large to sum", name +
                                              ": +inf replaced by the image's largest finite "
                                              "value " +
                                              ShortestText(largest.largestFinite) + ", as " +
                                              ShortestText(infinityBecomes) +
                                              " makes the lights' sums overflow"});
            infinityBecomes = largest.largestFinite;
            // The failed pass's image is released before the next run writes a new pointer over
            // it. Clearing the pointer matters too: if the retry throws, OwnedResult's destructor
            // would otherwise release it again.
            result.record.processedImage->Release();
            result.record.processedImage = nullptr;
            continue;
        }
        std::string message = name + ": " + nonFinite + " is not finite";
        if (repair) {
            message += ", also after --repair-non-finite replaced " +
                       zok_util::Plural(facts.nonFinitePixels, "pixel", "pixels") + " (+inf by " +
                       ShortestText(infinityBecomes) + ")" +
                       ScaleDownAdvice(FindLargestValues(source).largestFinite);
        } else if (facts.nonFinitePixels > 0) {
            message += ": " + zok_util::Plural(facts.nonFinitePixels, "pixel is", "pixels are") +
                       " not finite (NaN or infinite); --repair-non-finite replaces them (NaN "
                       "and -inf by 0, +inf by the largest finite value)";
        } else {
            message += ScaleDownAdvice(FindLargestValues(source).largestFinite);
        }
        throw ExtractionError(message);
    }
    // Added only once a pass has succeeded, and at the front, so it reads before the note about
    // +inf being too large.
    if (repair) {
        facts.warnings.insert(
            facts.warnings.begin(),
            {"non-finite pixels repaired",
             name + ": " + zok_util::Plural(facts.nonFinitePixels, "pixel was", "pixels were") +
                 " not finite (NaN or infinite) and repaired"});
    }
    // Bound again after the loop, to the copy of the last pass; everything below must use the same
    // pixels the component saw.
    ZOKPixelImage& input = repaired ? *repaired.get() : source;
    facts.threshold = parameters.threshold;
    facts.lightsBeforeCuts = result.record.lights.size();
    outcome.mapMaximum = result.record.mapMaximum;

    // The cuts by strength, the dropped lights' areas restored as the component restores them
    const std::vector<std::vector<zok::scene::PixelPosition>> pixels = KeptLightPixels(instance);
    const std::vector<zok::scene::LightQuantities> quantities =
        zok::scene::ComputeLightQuantities(input, result.record, pixels, parameters);
    const std::vector<std::size_t> kept = SelectLights(result.record.lights, quantities, settings);
    if (kept.size() < result.record.lights.size()) {
        RestoreDroppedLights(input, *result.record.processedImage, pixels, kept);
    }
    {
        std::vector<ZOKVisHDRILight> lights;
        // Lights, quantities and ranks are filled together and share one index. A rank is the
        // component's position from 1: kept indices 2, 0 give ranks 3, 1.
        for (const std::size_t index : kept) {
            lights.push_back(result.record.lights[index]);
            outcome.quantities.push_back(quantities[index]);
            outcome.ranks.push_back(static_cast<int32_t>(index + 1));
        }
        result.record.lights = std::move(lights);
    }
    if (const std::optional<ImageWarning> aspect = AspectWarning(name, facts.width, facts.height)) {
        facts.warnings.insert(facts.warnings.begin(), *aspect);
    }
    // These warnings are drawn from the record after the cuts, so they concern the lights that are
    // really listed.
    for (ImageWarning& warning :
         ResultWarnings(name, facts.width, facts.height, parameters.threshold,
                        parameters.lightsToKeep, result.record)) {
        facts.warnings.push_back(std::move(warning));
    }
    outcome.parameters = parameters;
    outcome.parameters.image = nullptr;  // the repaired copy may not outlive the run
    if (options.wantInput) {
        // The handle takes over one reference, so one is added first; without it, the handle's
        // release would use up the reference held by the caller or by the local copy.
        input.AddReference();
        outcome.input = ImageHandle(&input);
    }
    outcome.lights = result.record.lights;
    outcome.processed = ImageHandle(result.record.processedImage);
    // The outcome now owns the image; clearing the pointer keeps the record's destructor from
    // releasing it too.
    result.record.processedImage = nullptr;

    // Every area removed, for a picture of the areas that did not become lights
    if (options.wantAllAreas) {
        // When every light was asked for and none was cut, nothing was restored, so the processed
        // image already shows every area removed and is shared instead of run again.
        if (parameters.lightsToKeep < 0 && kept.size() == facts.lightsBeforeCuts) {
            outcome.processed->AddReference();
            outcome.allAreasRemoved = ImageHandle(outcome.processed.get());
        } else {
            // The copied parameters carry the threshold as already worked out, so a relative one
            // is not measured a second time and the areas match those of the main run.
            ZOKVisHDRILightParameters all = parameters;
            all.lightsToKeep = -1;
            OwnedResult allResult;
            ExtractOnce(instance, input, all, name, allResult);
            outcome.allAreasRemoved = ImageHandle(allResult.record.processedImage);
            allResult.record.processedImage = nullptr;
        }
    }
    return outcome;
}

// Returns a fragment, not a whole object: it starts with a comma, so it must follow at least one
// member, and the caller closes the outer brace. "settings" holds what was asked for, "run" what
// was used, such as a relative threshold turned into its final number.
std::string RunJsonMembers(const ExtractionSettings& settings, const ExtractionFacts& facts,
                           std::string_view toolName, std::string_view toolVersion) {
    std::string out = ", \"settings\": " + settings.ToJson();
    out += ", \"run\": {\"threshold\": " + ShortestText(facts.threshold);
    out += ", \"nonFinitePixels\": " + std::to_string(facts.nonFinitePixels);
    out += std::string(", \"nonFiniteRepaired\": ") + (facts.nonFiniteRepaired ? "true" : "false");
    out += ", \"negativePixels\": " + std::to_string(facts.negativePixels);
    out += ", \"mostNegative\": " + ShortestText(facts.mostNegative);
    out += std::string(", \"negativeRepaired\": ") + (facts.negativeRepaired ? "true" : "false");
    out += ", \"lightsBeforeCuts\": " + std::to_string(facts.lightsBeforeCuts);
    out += ", \"reduction\": " + std::to_string(facts.reduction) + "}";
    out += ", \"tool\": " + zok_util::JsonString(toolName);
    out += ", \"toolVersion\": " + zok_util::JsonString(toolVersion);
    return out;
}

}  // namespace zok_workflow

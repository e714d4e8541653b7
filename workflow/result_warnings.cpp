/*
 * Builds the warnings about an image's shape and about an extraction's outcome, each a short label
 * paired with a full sentence that starts with the image's name. The checks are independent, so
 * one light can draw both a coverage and a colour warning. The colour check does not judge the
 * stored light colour directly: it first undoes the blend in it to get back the energy per
 * channel. Lights are numbered from 1 in the texts.
 */
#include "workflow/result_warnings.h"

#include <algorithm>
#include <cmath>

#include "util/luminance.h"
#include "workflow/number_text.h"

namespace zok_workflow {

namespace {

constexpr const char* kChannelNames[3] = {"R", "G", "B"};
constexpr const char* kColourNames[3] = {"red", "green", "blue"};

std::string Percent(double share) {
    // Rounds to a whole percent, so a share of 0.996 reads "100 %".
    const long rounded = std::lround(share * 100.0);
    return std::to_string(rounded) + " %";
}

}  // namespace

std::optional<ImageWarning> AspectWarning(const std::string& name, int32_t width, int32_t height) {
    // Doubling the height in 64 bits cannot overflow. The test is exact: 2047 x 1024 already
    // warns.
    if (static_cast<int64_t>(width) == 2 * static_cast<int64_t>(height)) {
        return std::nullopt;
    }
    return ImageWarning{"not 2:1", name + ": " + std::to_string(width) + " x " +
                                       std::to_string(height) +
                                       " is not 2:1; an equirectangular panorama is twice as "
                                       "wide as it is high"};
}

std::vector<std::string> WarningTexts(const std::vector<ImageWarning>& warnings) {
    std::vector<std::string> texts;
    texts.reserve(warnings.size());
    for (const ImageWarning& warning : warnings) {
        texts.push_back(warning.text);
    }
    return texts;
}

std::vector<double> RemovedEnergyOf(const ZOKVisColorf& colour) {
    // colour = 0.8 e + 0.2 d with d^2 = sum w e^2 and sum w = 1, so with S1 = sum w c and
    // S2 = sum w c^2: 0.6 d^2 + 0.4 S1 d - S2 = 0, whose root at or above 0 is d.
    const double c[3] = {colour.red, colour.green, colour.blue};
    double s1 = 0.0;
    double s2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        s1 += kLuminanceWeights[k] * c[k];
        s2 += kLuminanceWeights[k] * c[k] * c[k];
    }
    // The square root's argument is a sum of non-negative terms when the weights are, so the root
    // is real. For a grey (1, 1, 1) both sums are 1, d is (-0.4 + 1.6) / 1.2 = 1, and each energy
    // comes back as 1. A channel below 0.2 d comes out negative.
    const double d = (-0.4 * s1 + std::sqrt(0.16 * s1 * s1 + 2.4 * s2)) / 1.2;
    return {(c[0] - 0.2 * d) / 0.8, (c[1] - 0.2 * d) / 0.8, (c[2] - 0.2 * d) / 0.8};
}

std::vector<ImageWarning> ResultWarnings(const std::string& name, int32_t width, int32_t height,
                                         float threshold, int32_t lightsToKeep,
                                         const ZOKVisHDRILightResult& result) {
    std::vector<ImageWarning> warnings;
    // Asking for 0 lights makes an empty result expected, so it draws no warning. The negated
    // comparison counts a maximum equal to the threshold as not passing: 1.4 against 1.4 warns.
    if (result.lights.empty() && lightsToKeep != 0 && std::isfinite(result.mapMaximum) &&
        !(result.mapMaximum > threshold)) {
        warnings.push_back(
            {"no light", name + ": no light: no pixel passes the threshold " +
                             ShortestText(threshold) + " (the detection map's maximum is " +
                             ShortestText(result.mapMaximum) +
                             "); a lower --threshold, or --threshold-relative, finds the "
                             "brightest areas"});
    }
    const double nPixels = static_cast<double>(width) * static_cast<double>(height);
    for (std::size_t i = 0; i < result.lights.size(); ++i) {
        const ZOKVisHDRILight& light = result.lights[i];
        const std::string which = "light " + std::to_string(i + 1);
        // An image without pixels gives a share of 0 instead of a division by zero.
        const double share = nPixels > 0.0 ? light.pixelCount / nPixels : 0.0;
        if (share > kMostOfTheImage) {
            warnings.push_back({"one light covers most of the image",
                                name + ": " + which + " covers " + Percent(share) +
                                    " of the image: the threshold " + ShortestText(threshold) +
                                    " takes nearly every pixel; a higher --threshold, or "
                                    "--threshold-relative, keeps the lights to the bright areas"});
        }
        const std::vector<double> energy = RemovedEnergyOf(light.colour);
        for (int k = 0; k < 3; ++k) {
            // The other two channels. For k = 1 these are 2 and 0, which the message puts back in
            // order with min and max, naming R before B.
            const int a = (k + 1) % 3;
            const int b = (k + 2) % 3;
            // The test for a positive energy keeps a black light out, since 0 <= 0 would pass both
            // comparisons. Multiplying the weaker channels avoids dividing by one that is zero.
            // With the message's factor of 100, energies 5, 0.02 and 0.01 compare 2 and 1 against
            // 5, so the light is reported as red.
            if (energy[k] > 0.0 && energy[a] * kOneChannelRatio <= energy[k] &&
                energy[b] * kOneChannelRatio <= energy[k]) {
                warnings.push_back(
                    {"a light of one colour channel",
                     name + ": " + which + " is almost pure " + kColourNames[k] +
                         " (its energy in " + kChannelNames[k] + " is at least 100 times that in " +
                         kChannelNames[std::min(a, b)] + " and in " +
                         kChannelNames[std::max(a, b)] + "): check the image's colour channels"});
            }
        }
    }
    return warnings;
}

}  // namespace zok_workflow

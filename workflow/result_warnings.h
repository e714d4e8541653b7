// What makes a valid result worth a second look, said in one sentence each: an image that is
// no panorama, a threshold that takes nothing or nearly everything, a light of one colour
// channel. Each is a warning, not an error: the result is what the settings ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"

namespace zok_workflow {

/// One warning about one image, with the kind it belongs to, so that a catalogue run can
/// count them ("not 2:1", "no light", ...).
struct ImageWarning {
    std::string kind;
    std::string text;  ///< one sentence, naming the image
};

/// The share of the image's pixels above which one light's area "covers most of the image".
inline constexpr double kMostOfTheImage = 0.5;

/// How far one channel of a light's removed energy must pass each of the others to make the
/// light "of one channel".
inline constexpr double kOneChannelRatio = 100.0;

/// "NAME: W x H is not 2:1; ..." for an image that is not twice as wide as high.
std::optional<ImageWarning> AspectWarning(const std::string& name, int32_t width, int32_t height);

/// The warnings about the lights of one extraction of a `width` x `height` image named `name`
/// at `threshold`: no light because no part of the detection map passes the threshold (with
/// lightsToKeep not 0), a light whose area covers most of the image, a light whose removed
/// energy is almost all in one channel.
std::vector<ImageWarning> ResultWarnings(const std::string& name, int32_t width, int32_t height,
                                         float threshold, int32_t lightsToKeep,
                                         const ZOKVisHDRILightResult& result);

/// The text of each warning, in order.
std::vector<std::string> WarningTexts(const std::vector<ImageWarning>& warnings);

/// The removed energy (R, G, B) behind a light's colour: the component moves it a fifth of
/// the way towards the grey of the same weighted root-mean-square brightness, which this
/// undoes.
std::vector<double> RemovedEnergyOf(const ZOKVisColorf& colour);

}  // namespace zok_workflow

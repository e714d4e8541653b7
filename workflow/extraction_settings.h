// The extraction settings that every front shares: the hdri-lights tool (as options), the
// Python module (as keyword arguments), the viewer (as query parameters) and the C API (as
// named settings).
//
// One table lists them. A setting is named by its long option name without the dashes
// ("threshold", "no-blur", "min-share"); Python spells the same name with '_' for '-'. Every
// front reads a value from text through `ExtractionSettings::Set`, so a value means the same
// everywhere, to the last bit:
//   - F values are rounded once, straight from the decimal text to a 32-bit float (as strtof
//     does), never through a double: "1.4" gives the component's default threshold exactly;
//   - matrix entries and rotation angles are doubles (strtod);
//   - N values are 32-bit decimal integers; nan and inf are refused everywhere.
// A value out of its range, or a combination that cannot be meant, throws SettingError with
// a message that names the option and the range ("--threshold: must be greater than 0, got
// -1"); a legal but suspicious combination gives a warning (`Warnings`).
//
// Most settings map to one field of ZOKVisHDRILightParameters (`ApplyTo`). Six belong to
// the run around the component (RunExtraction in workflow/extraction_run.h):
// "threshold-relative", "min-share", "strongest", "min-pixels", "repair-non-finite" and
// "repair-negative".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"

namespace zok_workflow {

/// How a setting's value is written and read.
enum class SettingKind {
    Float,      ///< a finite 32-bit float
    Integer,    ///< a signed 32-bit integer
    Lights,     ///< a count, or "all"
    Mode,       ///< clamp, blackout, none, or the component's integer mode
    Flag,       ///< on or off; given alone it is on
    Matrix,     ///< twelve comma-separated doubles, a 3 x 4 matrix row-major
    Rotations,  ///< AXIS:DEGREES, repeatable
};

/// "float", "integer", "lights", "mode", "flag", "matrix" or "rotations", as the viewer's
/// page and the Python module name a setting's kind.
const char* SettingKindName(SettingKind kind);

/// One row of the settings table.
struct SettingInfo {
    std::string_view name;  ///< the long option name without "--"
    SettingKind kind;
    std::string_view valueName;    ///< how help shows the value ("F", "N|all"); empty for a flag
    std::string_view defaultText;  ///< the default, as it would be written ("1.4", "clamp")
    std::string_view range;        ///< the values allowed, in words ("greater than 0")
    std::string_view help;         ///< one line for --help and docstrings
};

/// Every extraction setting, in the order help lists them.
std::span<const SettingInfo> ExtractionSettingTable();

/// The row named `name` ("threshold" or "--threshold"; Python's "min_share" as well), or null.
const SettingInfo* FindSetting(std::string_view name);

/// `message` with each setting's "--NAME" in it spelled `spelling(NAME)` instead ("--threshold"
/// only where it is not the start of "--threshold-relative"): the words of a front that names
/// its settings otherwise (Python's keywords, the C API's setting names). The tool's own
/// options that are no settings ("--output") stay as they are.
std::string WithSettingsSpelled(std::string message,
                                const std::function<std::string(std::string_view)>& spelling);

/// A rotation of the light directions about one axis, counter-clockwise looking down the axis
/// towards the origin.
struct Rotation {
    char axis = 'z';  ///< 'x', 'y' or 'z'
    double degrees = 0.0;
};

/// The values of the settings, each starting at its default.
class ExtractionSettings {
public:
    // Component settings (ApplyTo)
    float threshold = 1.4f;
    int32_t lights = 2;  ///< negative: every area becomes a light ("all")
    int32_t mode = 0;    ///< 0 clamp, 1 blackout, any other value none
    int32_t reduction = 4;
    bool noBlur = false;
    bool noDilate = false;
    int32_t dilationPasses = 1;
    bool noSolidAngle = false;
    float domeHeight = 0.0f;
    float domeRadius = 0.0f;
    std::optional<std::array<double, 12>> orientation;  ///< m00, m01, m02, m03, m10, ... m23
    std::vector<Rotation> rotations;                    ///< applied in order, after orientation

    // Settings of the run around the component (RunExtraction)
    std::optional<float> thresholdRelative;  ///< threshold = F x the detection map's maximum
    std::optional<int32_t> mapWidth;         ///< the reduction is the image's width / N, rounded
    /// Keep a light only if its irradiance >= F x the strongest's. The fronts' default; the C
    /// API's is the component's result (ComponentDefaults).
    float minShare = 0.01f;
    int32_t strongest = 0;  ///< keep the N strongest lights; 0 keeps all
    int32_t minPixels = 1;  ///< keep a light only if it has at least N pixels
    bool repairNonFinite = false;
    bool repairNegative = false;

    /// The defaults with "min-share" 0: the component's own result, in its order, as the C API
    /// gives it.
    static ExtractionSettings ComponentDefaults();

    /// Reads `text` as the value of the setting `name` (see FindSetting) and checks it
    /// against the setting's range. A flag takes "" (on), true/false, 1/0, yes/no, on/off.
    /// "rotate" adds a rotation each time; any other setting may be set once only. Throws
    /// SettingError for an unknown name, a value that does not read or is out of range, or a
    /// second value.
    void Set(std::string_view name, std::string_view text);

    /// Whether `Set` gave the setting `name` a value.
    bool WasSet(std::string_view name) const;

    /// Checks the settings against one another (a threshold given both ways, a viewpoint on
    /// or outside the dome, an orientation that maps some direction to zero). Throws
    /// SettingError; fronts call it once all values are set.
    void Check() const;

    /// Legal but suspicious combinations, one sentence each, naming the option.
    std::vector<std::string> Warnings() const;

    /// The orientation matrix the component gets: R_n ... R_1 O, O as given (the identity
    /// when not given) and taken as it is when there is no rotation, so that the component
    /// sees exactly the numbers that were asked for.
    ZOKMathTransformation Orientation() const;

    /// The reduction for an image `width` pixels wide: "reduction", or with "map-width" N the
    /// width / N rounded to the nearest whole number, at least 1.
    int32_t ReductionFor(int32_t width) const;

    /// Writes the component's settings into `parameters` (threshold, lightsToKeep, mode,
    /// reductionFactor, the three flags, dilationPasses, dome, orientation). Image, paths and
    /// the run settings are left alone; with "threshold-relative" the run sets the threshold.
    void ApplyTo(ZOKVisHDRILightParameters& parameters) const;

    /// The value of the setting `name` in its canonical text: what Set reads back to the same
    /// value ("1.4", "all", "clamp", "true", "z:30,x:-20" for rotations, "" for an unset
    /// orientation or relative threshold).
    std::string ValueText(std::string_view name) const;

    /// Every setting as one JSON object, keys the long names in table order, values typed:
    /// {"threshold": 1.4, "lights": 2, "mode": "clamp", ..., "orientation": null,
    /// "rotate": ["z:30"], "threshold-relative": null, "min-share": 0, ...}. Two settings
    /// records that are equal come from settings that give the same extraction.
    std::string ToJson() const;

private:
    std::vector<std::string> set_;  // names given a value through Set
};

}  // namespace zok_workflow

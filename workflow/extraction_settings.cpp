/*
 * Turns option texts into the members of an ExtractionSettings and writes them back as text, as
 * JSON and as the component's parameters. One table, kRows, ties each option's name and help words
 * to a member and its bounds, and Set, ValueText and ToJson branch on the row's kind. Set judges
 * one value at a time and notes its name in set_; Check judges the values against each other, so
 * it belongs after the last Set. Refusals leave as SettingError with options spelled "--name",
 * which WithSettingsSpelled can rewrite for another front. Orientation, ReductionFor and ApplyTo
 * derive what a run needs from the stored values.
 */
#include "workflow/extraction_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <variant>

#include "platform/ZOKMath.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace zok_workflow {

namespace {

// Beyond this many passes the map is long flat and each pass only costs time.
constexpr double kMostDilationPasses = 100;
// Infinity as an end of a range means no limit on that side, so Hold needs no separate case for
// it.
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

/// The values a number may take: between `low` and `high`, each end itself allowed unless
/// open. Written beside the range's words, which say the same for people.
struct Bounds {
    // The order of these four members matters: the constants below fill them by position, low and
    // high first, then the two open flags.
    double low = -kNoLimit;
    double high = kNoLimit;
    bool lowOpen = false;
    bool highOpen = false;

    // NaN fails every comparison, so it is refused even by kAny, whose ends are both infinite.
    // With kFraction, 0 is refused (low end open) while 1 holds (high end closed).
    bool Hold(double value) const {
        return (lowOpen ? value > low : value >= low) && (highOpen ? value < high : value <= high);
    }
};

constexpr Bounds kAny{};
constexpr Bounds kAbove0{0.0, kNoLimit, true, false};
constexpr Bounds kAtLeast0{0.0, kNoLimit};
constexpr Bounds kAtLeast1{1.0, kNoLimit};
constexpr Bounds kShare{0.0, 1.0};
// Open at 0 because a threshold of 0 times the map's maximum would be 0, which "threshold" itself
// does not accept either.
constexpr Bounds kFraction{0.0, 1.0, true, false};

/// The member of ExtractionSettings a row reads into, by the row's kind: a float or an
/// optional one (Float), an integer (Integer, Lights, Mode) or an optional one, or a flag;
/// the orientation matrix and the rotations have their own members.
using Member =
    std::variant<std::monostate, float ExtractionSettings::*,
                 std::optional<float> ExtractionSettings::*, int32_t ExtractionSettings::*,
                 std::optional<int32_t> ExtractionSettings::*, bool ExtractionSettings::*>;

/// One setting: its public row, the member it sets and the bounds its value is checked to.
struct SettingRow {
    // Copied into kSettings at the same index; the words of its range must say what `bounds`
    // checks, since OutOfRange quotes them to the user.
    SettingInfo info;
    // Must hold the alternative that the row's kind calls for: Set and ValueText fetch it with
    // std::get, which throws std::bad_variant_access on a mismatch. Matrix and Rotations rows
    // carry std::monostate because the switches name their members directly.
    Member member;
    // Consulted by Set for Float, Integer and Lights rows only; for the other kinds the reading
    // function alone decides what is accepted.
    Bounds bounds = kAny;
};

using S = ExtractionSettings;

// The order of the rows is the order of ExtractionSettingTable and of the JSON members. Names are
// written with hyphens, because CanonicalName turns underscores into hyphens before comparing. A
// new option of an existing scalar or flag kind needs only a member and a row here, as the
// switches below work by kind. The default given as text is for readers: neither Set nor ValueText
// takes a value from it, so it has to be kept equal to the member's initial value.
const SettingRow kRows[] = {
    {{"threshold", SettingKind::Float, "F", "1.4", "greater than 0",
      "Brightness above which a pixel is a candidate, in the image's own units (luminance "
      "0.299 R + 0.587 G + 0.114 B)"},
     &S::threshold,
     kAbove0},
    {{"threshold-relative", SettingKind::Float, "F", "", "greater than 0 and at most 1",
      "Threshold as a fraction of the detection map's maximum (instead of --threshold); the "
      "maximum, and so the lights it gives, change with the resolution"},
     &S::thresholdRelative,
     kFraction},
    {{"lights", SettingKind::Lights, "N|all", "2", "an integer of at least 0, or all",
      "Most lights to keep, best first"},
     &S::lights,
     kAtLeast0},
    {{"min-share", SettingKind::Float, "F", "0.01", "between 0 and 1",
      "Keep a light only if its irradiance is at least F times the strongest light's, wherever "
      "it ranks, and list the lights strongest first (0: the component's lights, in its order)"},
     &S::minShare,
     kShare},
    {{"strongest", SettingKind::Integer, "N", "0", "at least 0",
      "Keep the N lights of highest irradiance, strongest first (0: no such cut)"},
     &S::strongest,
     kAtLeast0},
    {{"min-pixels", SettingKind::Integer, "N", "1", "at least 1",
      "Keep a light only if its area has at least N pixels"},
     &S::minPixels,
     kAtLeast1},
    {{"mode", SettingKind::Mode, "MODE", "clamp", "clamp, blackout, none or an integer",
      "What happens to a light's area: clamp (to the threshold), blackout, none, or the "
      "component's integer mode"},
     &S::mode},
    {{"reduction", SettingKind::Integer, "N", "4", "at least 1",
      "Divisor of width and height for the detection map"},
     &S::reduction,
     kAtLeast1},
    {{"map-width", SettingKind::Integer, "N", "", "at least 1",
      "Width of the detection map, whatever the image's: the divisor becomes the image's width "
      "/ N rounded (at least 1), so that an image gives about the same lights at any resolution "
      "(instead of --reduction)"},
     &S::mapWidth,
     kAtLeast1},
    {{"no-blur", SettingKind::Flag, "", "false", "a flag", "Do not blur the detection map"},
     &S::noBlur},
    {{"no-dilate", SettingKind::Flag, "", "false", "a flag", "Do not dilate the detection map"},
     &S::noDilate},
    {{"dilation-passes", SettingKind::Integer, "N", "1", "between 0 and 100",
      "Number of dilation passes"},
     &S::dilationPasses,
     Bounds{0.0, kMostDilationPasses}},
    {{"no-solid-angle", SettingKind::Flag, "", "false", "a flag",
      "Weigh every row alike instead of by its solid angle"},
     &S::noSolidAngle},
    {{"dome-height", SettingKind::Float, "F", "0", "a number, below --dome-radius in size",
      "Height of the viewpoint above the dome's centre, in the unit of --dome-radius"},
     &S::domeHeight},
    {{"dome-radius", SettingKind::Float, "F", "0", "at least 0",
      "Radius of the projection dome; 0 turns the dome correction off"},
     &S::domeRadius,
     kAtLeast0},
    {{"orientation", SettingKind::Matrix, "M00,...,M23", "",
      "twelve numbers, 3 x 3 part invertible",
      "Transformation of the light directions: twelve comma-separated numbers "
      "m00,m01,m02,m03,m10,...,m23 (3 x 4, row-major)"},
     std::monostate()},
    {{"rotate", SettingKind::Rotations, "AXIS:DEGREES", "", "x, y or z, and a number of degrees",
      "Rotation about x, y or z applied to the light directions; repeatable, applied in the "
      "order given, after --orientation"},
     std::monostate()},
    {{"repair-non-finite", SettingKind::Flag, "", "false", "a flag",
      "Before the extraction replace NaN and -inf pixel values by 0 and +inf by the largest "
      "finite value of the source's pixel type"},
     &S::repairNonFinite},
    {{"repair-negative", SettingKind::Flag, "", "false", "a flag",
      "Before the extraction set negative R, G and B values to 0 (a renderer reads them as light "
      "taken away)"},
     &S::repairNegative},
};

/// The public rows, in the same order.
const std::array<SettingInfo, std::size(kRows)> kSettings = [] {
    // kRows stands above this in the same source file, so it is initialised before this copy is
    // made. Equal indices in both arrays are what let Set and ValueText go from a public row to
    // its private one.
    std::array<SettingInfo, std::size(kRows)> settings{};
    for (std::size_t i = 0; i < settings.size(); ++i) {
        settings[i] = kRows[i].info;
    }
    return settings;
}();

std::string Option(std::string_view name) {
    return "--" + std::string(name);
}

/// A name as any front spells it: "threshold", "--threshold" or "min_share".
std::string CanonicalName(std::string_view name) {
    // Only one leading "--" is removed, and letter case is kept: "--min_share" becomes
    // "min-share", while "Threshold" stays as it is and matches no row.
    if (name.substr(0, 2) == "--") {
        name.remove_prefix(2);
    }
    std::string canonical(name);
    std::replace(canonical.begin(), canonical.end(), '_', '-');
    return canonical;
}

// Marked noreturn because it always throws. It quotes the text as the user gave it rather than the
// parsed number, so "--min-share: must be between 0 and 1, got 1.50" shows what was typed.
[[noreturn]] void OutOfRange(const SettingInfo& info, std::string_view text) {
    throw SettingError(Option(info.name) + ": must be " + std::string(info.range) + ", got " +
                       std::string(text));
}

std::string Trimmed(std::string_view text) {
    // Spaces and tabs are the only characters taken off, and only at the ends; a text of nothing
    // but blanks becomes empty.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Gives one part more than there are separators and keeps empty parts: "1,,2" gives "1", "" and
// "2", and an empty text gives one empty part. ReadMatrix relies on this to count a missing number
// as a part that then has to be read.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // At the last part `end` is npos, which substr takes as "to the end of the text";
        // otherwise the length is the distance to the separator.
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool ReadFlag(const SettingInfo& info, std::string_view text) {
    const std::string word = Lower(text);
    // An empty text counts as true, so that a flag given without a value switches itself on.
    if (word.empty() || word == "true" || word == "1" || word == "yes" || word == "on") {
        return true;
    }
    if (word == "false" || word == "0" || word == "no" || word == "off") {
        return false;
    }
    throw SettingError(Option(info.name) + ": " + Quoted(text) +
                       " is not a flag value (expected true or false)");
}

// Names map to the component's integers 0, 1 and 2; any other integer is passed on unchanged, with
// no range check here.
int32_t ReadMode(std::string_view text) {
    const std::string name = Lower(text);
    if (name == "clamp") {
        return 0;
    }
    if (name == "blackout") {
        return 1;
    }
    if (name == "none") {
        return 2;
    }
    // ReadInt's own error would speak only of a number; it is replaced by one that also lists the
    // mode names.
    try {
        return ReadInt("--mode", text);
    } catch (const SettingError&) {
        throw SettingError("--mode: unknown mode " + Quoted(text) +
                           " (expected clamp, blackout, none or an integer)");
    }
}

// The reverse of ReadMode. A mode typed as "1" comes back as "blackout", since only the integer is
// stored.
std::string ModeText(int32_t mode) {
    switch (mode) {
        case 0:
            return "clamp";
        case 1:
            return "blackout";
        case 2:
            return "none";
        default:
            return std::to_string(mode);
    }
}

std::array<double, 12> ReadMatrix(std::string_view text) {
    const std::vector<std::string> parts = SplitAt(text, ',');
    // The count is checked before any number is read, so the loop below can index twelve parts and
    // a short list is reported as such.
    if (parts.size() != 12) {
        throw SettingError("--orientation: expected 12 comma-separated numbers, got " +
                           std::to_string(parts.size()));
    }
    std::array<double, 12> m{};
    for (std::size_t i = 0; i < 12; ++i) {
        m[i] = ReadDouble("--orientation", Trimmed(parts[i]));
    }
    return m;
}

// Splits at the first colon and trims both sides, so "y: 90" gives the axis 'y' and 90 degrees.
// Set calls it once for each "rotate" given.
Rotation ReadRotation(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        throw SettingError("--rotate: expected AXIS:DEGREES, got " + Quoted(text));
    }
    const std::string axis = Lower(Trimmed(text.substr(0, colon)));
    if (axis != "x" && axis != "y" && axis != "z") {
        throw SettingError("--rotate: unknown axis " + Quoted(text.substr(0, colon)) +
                           " (expected x, y or z)");
    }
    // The axis has been compared with the three one-letter names, so axis[0] exists and is x, y or
    // z, which Orientation relies on.
    return Rotation{axis[0], ReadDouble("--rotate", Trimmed(text.substr(colon + 1)))};
}

std::string RotationText(const Rotation& rotation) {
    return std::string(1, rotation.axis) + ":" + ShortestText(rotation.degrees);
}

/// The determinant of the 3 x 3 part of a row-major 3 x 4 matrix.
double LinearDeterminant(const std::array<double, 12>& m) {
    // Expanded along the first row. Elements 3, 7 and 11, the fourth column, take no part, so a
    // translation changes neither this value nor the checks built on it.
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

/// Whether the 3 x 3 part turns without stretching or mirroring, to a tolerance that
/// forgives decimals such as 0.8660254.
bool IsRotation(const std::array<double, 12>& m) {
    constexpr double kTolerance = 1e-6;
    // Every pair of rows is compared: a row with itself must give 1 (unit length), two different
    // rows 0 (right angle). With 0.8660254 and 0.5 in a row the squares sum to about 1 - 7e-9,
    // well within the tolerance.
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            const double dot =
                m[4 * a] * m[4 * b] + m[4 * a + 1] * m[4 * b + 1] + m[4 * a + 2] * m[4 * b + 2];
            if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > kTolerance) {
                return false;
            }
        }
    }
    // Perpendicular unit rows also describe mirrors: a diagonal of 1, 1, -1 passes the loop, but
    // its determinant is -1.
    return LinearDeterminant(m) > 0.0;
}

void AppendJsonKey(std::string& out, std::string_view name) {
    // Expects `out` to start with the one-character "{": a size of 1 means that no member has been
    // written yet, so no comma is put in front of the first key.
    out += out.size() > 1 ? ", \"" : "\"";
    out += name;
    out += "\": ";
}

}  // namespace

// Goes through the table name by name and puts what `spelling` returns for the bare name in place
// of "--name". With a spelling that drops the dashes and uses underscores, "--min-share: must be
// between 0 and 1" becomes "min_share: must be between 0 and 1".
std::string WithSettingsSpelled(std::string message,
                                const std::function<std::string(std::string_view)>& spelling) {
    for (const SettingInfo& info : kSettings) {
        const std::string option = Option(info.name);
        const std::string spelled = spelling(info.name);
        for (std::size_t at = message.find(option); at != std::string::npos;
             at = message.find(option, at + spelled.size())) {
            // "--threshold" is not the start of "--threshold-relative"
            const std::size_t end = at + option.size();
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can have in non-ASCII text such as a quoted file name.
            if (end < message.size() &&
                (std::isalnum(static_cast<unsigned char>(message[end])) || message[end] == '-')) {
                at += 1;
                continue;
            }
            // The search goes on behind the inserted text, so a spelling that itself contains
            // "--name" is not replaced again without end.
            message.replace(at, option.size(), spelled);
        }
    }
    return message;
}

std::span<const SettingInfo> ExtractionSettingTable() {
    return kSettings;
}

// Accepts any spelling that CanonicalName handles and returns null for an unknown name. The
// pointer leads into kSettings, which lives as long as the program; Set and ValueText subtract the
// array's start from it to find the row.
const SettingInfo* FindSetting(std::string_view name) {
    const std::string canonical = CanonicalName(name);
    for (const SettingInfo& info : kSettings) {
        if (info.name == canonical) {
            return &info;
        }
    }
    return nullptr;
}

// A share of 0 turns off the cut by strength and the sorting that goes with it. The member is
// written directly, not through Set, so WasSet("min-share") stays false and a later Set may still
// give a share.
ExtractionSettings ExtractionSettings::ComponentDefaults() {
    ExtractionSettings settings;
    settings.minShare = 0.0f;
    return settings;
}

// Reads the text, checks it and only then stores it, so a refused text leaves both the member and
// set_ as they were. Conflicts between settings are not looked at here, since the other one may
// still be to come; that is left to Check.
void ExtractionSettings::Set(std::string_view name, std::string_view text) {
    const SettingInfo* found = FindSetting(name);
    if (found == nullptr) {
        throw SettingError("unknown setting " + Quoted(name));
    }
    const SettingInfo& info = *found;
    // Rotations may repeat, each one adding to the list. Any other setting is refused the second
    // time, even with the same value or in another spelling, because set_ holds canonical names.
    if (info.kind != SettingKind::Rotations && WasSet(info.name)) {
        throw SettingError(Option(info.name) + ": given more than once");
    }
    // The distance from the start of kSettings is the index of the row, as both arrays have the
    // same order.
    const SettingRow& row = kRows[static_cast<std::size_t>(&info - kSettings.data())];
    const std::string option = Option(info.name);
    const auto checked = [&](double value) {
        if (!row.bounds.Hold(value)) {
            OutOfRange(info, text);
        }
    };
    switch (info.kind) {
        case SettingKind::Float: {
            const float value = ReadFloat(option, text);
            // The bounds are applied to the float that will be stored, not to the decimal text it
            // came from.
            checked(value);
            if (const auto* member = std::get_if<float S::*>(&row.member)) {
                this->** member = value;
            } else {
                // A row whose member is not a plain float holds an optional one; assigning makes
                // it non-empty, which is how Check and ValueText see that it was given.
                this->*std::get<std::optional<float> S::*>(row.member) = value;
            }
            break;
        }
        case SettingKind::Integer: {
            const int32_t value = ReadInt(option, text);
            checked(value);
            if (const auto* member = std::get_if<int32_t S::*>(&row.member)) {
                this->** member = value;
            } else {
                this->*std::get<std::optional<int32_t> S::*>(row.member) = value;
            }
            break;
        }
        case SettingKind::Lights: {
            const bool all = Lower(text) == "all";
            // -1 stands for "all" and skips the bounds, which start at 0. A typed "-1" does go
            // through them and is refused, so the word is the only way to ask for every light.
            const int32_t value = all ? -1 : ReadInt(option, text);
            if (!all) {
                checked(value);
            }
            this->*std::get<int32_t S::*>(row.member) = value;
            break;
        }
        case SettingKind::Mode:
            this->*std::get<int32_t S::*>(row.member) = ReadMode(text);
            break;
        case SettingKind::Flag:
            this->*std::get<bool S::*>(row.member) = ReadFlag(info, text);
            break;
        case SettingKind::Matrix:
            orientation = ReadMatrix(text);
            break;
        case SettingKind::Rotations:
            rotations.push_back(ReadRotation(text));
            break;
    }
    // Reached only when the value was accepted. It records the table's spelling, which is what
    // WasSet compares with.
    set_.emplace_back(info.name);
}

bool ExtractionSettings::WasSet(std::string_view name) const {
    const std::string canonical = CanonicalName(name);
    return std::find(set_.begin(), set_.end(), canonical) != set_.end();
}

// Looks at the rules that involve more than one setting or the finished matrix, and throws at the
// first one broken. It changes nothing, so it can be called again after further calls of Set.
void ExtractionSettings::Check() const {
    // "threshold" has a value even when nobody gave one, so the conflict is seen from WasSet:
    // giving it explicitly clashes with the relative one even if the number equals the default.
    // The same holds for "reduction" and "map-width" below.
    if (thresholdRelative && WasSet("threshold")) {
        throw SettingError("--threshold-relative: give either --threshold or --threshold-relative");
    }
    if (mapWidth && WasSet("reduction")) {
        throw SettingError("--map-width: give either --reduction or --map-width");
    }
    // The viewpoint must lie inside the dome: on or beyond it some lines of sight never meet
    // the dome and the correction has no meaning.
    if (domeRadius > 0.0f && !(std::fabs(domeHeight) < domeRadius)) {
        // The size of the height counts, not its sign: with a radius of 10, heights of 10 and -10
        // are refused and -9.5 is accepted. With a radius of 0 the correction is off and the
        // height is not checked.
        throw SettingError("--dome-height: must be below --dome-radius (" +
                           ShortestText(domeRadius) + ") in size, got " + ShortestText(domeHeight));
    }
    // Refuses a determinant of exactly 0; a matrix that only stretches or mirrors passes and is
    // mentioned by Warnings instead.
    if (orientation && LinearDeterminant(*orientation) == 0.0) {
        throw SettingError(
            "--orientation: its 3 x 3 part is singular (it maps some directions to zero)");
    }
}

// Collects settings that are allowed but probably not meant; unlike Check it never stops a run,
// and it returns an empty list when there is nothing to say.
std::vector<std::string> ExtractionSettings::Warnings() const {
    std::vector<std::string> warnings;
    if (domeHeight != 0.0f && !(domeRadius > 0.0f)) {
        warnings.emplace_back("--dome-height has no effect without a --dome-radius above 0");
    }
    if (orientation && !IsRotation(*orientation)) {
        warnings.emplace_back(
            "--orientation: its 3 x 3 part is not a rotation (it stretches, shears or mirrors "
            "the directions)");
    }
    // Exactly 0, since a negative count means all lights.
    if (lights == 0) {
        warnings.emplace_back("--lights 0: no light is kept and nothing is removed");
    }
    return warnings;
}

// Builds the transformation from the right: the matrix first, then each rotation multiplied on the
// left in the order given. "x:90" followed by "z:90" gives Rz Rx O, which turns a direction about
// x before z; swapping the factors would give other directions.
ZOKMathTransformation ExtractionSettings::Orientation() const {
    // Each rotation turns the directions that the earlier steps produced: R_n ... R_1 O.
    std::optional<ZOKMathTransformation> result;
    if (orientation) {
        const std::array<double, 12>& m = *orientation;
        result = ZOKMathTransformation(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9],
                                       m[10], m[11]);
    }
    for (const Rotation& rotation : rotations) {
        const ZOKMathVector axis(rotation.axis == 'x' ? 1.0 : 0.0, rotation.axis == 'y' ? 1.0 : 0.0,
                                 rotation.axis == 'z' ? 1.0 : 0.0);
        // Angles are stored in degrees, as typed, and turned into radians only here: 90 becomes
        // about 1.5708.
        const ZOKMathTransformation turn =
            ZOKMathTransformation::Rotation(axis, rotation.degrees * (ZOKPI / 180.0));
        // The first step is taken as it is when there is no matrix, so nothing is multiplied by a
        // starting value.
        result = result ? turn * *result : turn;
    }
    return result ? *result : ZOKMathTransformation();
}

// Without "map-width" the image's width plays no part and the stored divisor is returned.
// "map-width" is at least 1 by its bounds, so the division below is defined.
int32_t ExtractionSettings::ReductionFor(int32_t width) const {
    if (!mapWidth) {
        return reduction;
    }
    // Divides as double and rounds to the nearest, halves upwards: for a map width of 1024, an
    // image 8192 wide gives 8 and one 1536 wide gives 2 (from 1.5).
    const long divisor = std::lround(static_cast<double>(width) / *mapWidth);
    // An image less than half as wide as the map rounds to 0, as 400 / 1024 does; a divisor of 1
    // then keeps the image's own size.
    return static_cast<int32_t>(std::max(1L, divisor));
}

// Copies the stored threshold and reduction as they are. "threshold-relative" and "map-width"
// depend on the image and are not resolved here, so a caller using them has to put the derived
// values into the parameters itself. The cuts and the repairs are not passed on either.
void ExtractionSettings::ApplyTo(ZOKVisHDRILightParameters& parameters) const {
    parameters.threshold = threshold;
    parameters.lightsToKeep = lights;
    parameters.mode = mode;
    parameters.reductionFactor = reduction;
    // The options are worded as "no-..." while the component takes "enabled" values, so these
    // flags are turned round.
    parameters.blurEnabled = noBlur ? 0 : 1;
    parameters.dilateEnabled = noDilate ? 0 : 1;
    parameters.dilationPasses = dilationPasses;
    parameters.solidAngleWeighting = noSolidAngle ? 0 : 1;
    parameters.domeHeight = domeHeight;
    parameters.domeRadius = domeRadius;
    parameters.orientation = Orientation();
}

// The text form of the current value, given or default. An optional setting, the matrix or the
// rotations give an empty text while unset, which ToJson turns into null for the optional numbers.
std::string ExtractionSettings::ValueText(std::string_view name) const {
    const SettingInfo* info = FindSetting(name);
    if (info == nullptr) {
        throw SettingError("unknown setting " + Quoted(name));
    }
    const SettingRow& row = kRows[static_cast<std::size_t>(info - kSettings.data())];
    switch (info->kind) {
        case SettingKind::Float:
            if (const auto* member = std::get_if<float S::*>(&row.member)) {
                return ShortestText(this->**member);
            } else {
                const std::optional<float>& value =
                    this->*std::get<std::optional<float> S::*>(row.member);
                return value ? ShortestText(*value) : "";
            }
        case SettingKind::Integer:
            if (const auto* member = std::get_if<int32_t S::*>(&row.member)) {
                return std::to_string(this->**member);
            } else {
                const std::optional<int32_t>& value =
                    this->*std::get<std::optional<int32_t> S::*>(row.member);
                return value ? std::to_string(*value) : "";
            }
        case SettingKind::Lights: {
            const int32_t value = this->*std::get<int32_t S::*>(row.member);
            // Undoes the -1 that Set stores for "all", so the inner value does not show in texts
            // or JSON.
            return value < 0 ? "all" : std::to_string(value);
        }
        case SettingKind::Mode:
            return ModeText(this->*std::get<int32_t S::*>(row.member));
        case SettingKind::Flag:
            return this->*std::get<bool S::*>(row.member) ? "true" : "false";
        case SettingKind::Matrix: {
            std::string text;
            // The test for `orientation` sits in the loop's condition, so without a matrix the
            // loop does not run and the text stays empty. The commas without spaces match what
            // ReadMatrix splits at.
            for (std::size_t i = 0; orientation && i < 12; ++i) {
                if (i > 0) {
                    text += ',';
                }
                text += ShortestText((*orientation)[i]);
            }
            return text;
        }
        case SettingKind::Rotations:
            break;
    }
    std::string text;
    for (const Rotation& rotation : rotations) {
        if (!text.empty()) {
            text += ',';
        }
        text += RotationText(rotation);
    }
    return text;
}

// Writes every setting in the table's order, whether it was given or not, so a record shows the
// defaults that applied as well.
std::string ExtractionSettings::ToJson() const {
    std::string out = "{";
    for (const SettingInfo& info : kSettings) {
        AppendJsonKey(out, info.name);
        const std::string value = ValueText(info.name);
        switch (info.kind) {
            case SettingKind::Float:
                out += value.empty() ? "null" : value;
                break;
            case SettingKind::Integer:
            case SettingKind::Flag:
                // A flag's text, "true" or "false", is already a JSON literal, so it goes out
                // without quotes like a number.
                out += value.empty() ? "null" : value;
                break;
            case SettingKind::Lights:
            case SettingKind::Mode:
                // Anything with a character beyond digits and a minus sign is a word and gets
                // quotes: "clamp" is written as a string, a mode of 7 as a bare number.
                out += value == "all" || value.find_first_not_of("-0123456789") != std::string::npos
                           ? "\"" + value + "\""
                           : value;
                break;
            case SettingKind::Matrix:
                // An unset matrix is null, while unset rotations are an empty array, since no
                // rotation is simply a list of length 0.
                if (!orientation) {
                    out += "null";
                    break;
                }
                out += "[";
                for (std::size_t i = 0; i < 12; ++i) {
                    if (i > 0) {
                        out += ", ";
                    }
                    out += ShortestText((*orientation)[i]);
                }
                out += "]";
                break;
            case SettingKind::Rotations: {
                out += "[";
                for (std::size_t i = 0; i < rotations.size(); ++i) {
                    // Each rotation is one string such as "y:90", in the order it is applied,
                    // because changing the order changes the result.
                    out += i > 0 ? ", \"" : "\"";
                    out += RotationText(rotations[i]);
                    out += '"';
                }
                out += "]";
                break;
            }
        }
    }
    out += "}";
    return out;
}

const char* SettingKindName(SettingKind kind) {
    switch (kind) {
        case SettingKind::Float:
            return "float";
        case SettingKind::Integer:
            return "integer";
        case SettingKind::Lights:
            return "lights";
        case SettingKind::Mode:
            return "mode";
        case SettingKind::Flag:
            return "flag";
        case SettingKind::Matrix:
            return "matrix";
        case SettingKind::Rotations:
            // Leaves the switch for the return below, so that the function returns a name on every
            // path while the switch still lists each kind without a default.
            break;
    }
    return "rotations";
}

}  // namespace zok_workflow

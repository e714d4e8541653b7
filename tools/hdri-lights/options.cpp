#include "tools/hdri-lights/options.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/ZOKMath.h"

namespace hdri_lights {

namespace {

// from_chars takes no plus sign, but people and scripts write one.
const char* SkipPlus(const std::string& text) {
    const bool plus = text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+';
    return text.data() + (plus ? 1 : 0);
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

int32_t ReadMode(const std::string& text) {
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
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    if (text.empty() || read.ec != std::errc() || read.ptr != end) {
        throw UsageError("--mode: unknown mode " + Quoted(text) +
                         " (expected clamp, blackout, none or an integer)");
    }
    return value;
}

ZOKMathTransformation ReadOrientation(const std::string& text) {
    const std::vector<std::string> parts = SplitAt(text, ',');
    if (parts.size() != 12) {
        throw UsageError("--orientation: expected 12 comma-separated numbers, got " +
                         std::to_string(parts.size()));
    }
    double m[12];
    for (std::size_t i = 0; i < 12; ++i) {
        m[i] = ReadDouble("--orientation", parts[i]);
    }
    return ZOKMathTransformation(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10],
                                 m[11]);
}

ZOKMathTransformation ReadRotation(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        throw UsageError("--rotate: expected AXIS:DEGREES, got " + Quoted(text));
    }
    const std::string axisName = Lower(text.substr(0, colon));
    ZOKMathVector axis;
    if (axisName == "x") {
        axis = ZOKMathVector(1.0, 0.0, 0.0);
    } else if (axisName == "y") {
        axis = ZOKMathVector(0.0, 1.0, 0.0);
    } else if (axisName == "z") {
        axis = ZOKMathVector(0.0, 0.0, 1.0);
    } else {
        throw UsageError("--rotate: unknown axis " + Quoted(text.substr(0, colon)) +
                         " (expected x, y or z)");
    }
    const double degrees = ReadDouble("--rotate", text.substr(colon + 1));
    return ZOKMathTransformation::Rotation(axis, degrees * (ZOKPI / 180.0));
}

}  // namespace

float ReadFloat(std::string_view option, const std::string& text) {
    // from_chars into a float rounds the decimal once, straight to single precision; going
    // through a double first could round twice and miss the float a user typed.
    float value = 0.0f;
    const char* begin = SkipPlus(text);
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(begin, end, value);
    if (text.empty() || read.ptr != end || read.ec == std::errc::invalid_argument) {
        throw UsageError(std::string(option) + ": " + Quoted(text) + " is not a number");
    }
    if (read.ec == std::errc::result_out_of_range) {
        throw UsageError(std::string(option) + ": " + Quoted(text) +
                         " is out of range for a float");
    }
    if (!std::isfinite(value)) {
        throw UsageError(std::string(option) + ": " + Quoted(text) + " is not a finite number");
    }
    return value;
}

double ReadDouble(std::string_view option, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    const bool blankStart = !text.empty() && std::isspace(static_cast<unsigned char>(text[0]));
    if (text.empty() || blankStart || end != begin + text.size()) {
        throw UsageError(std::string(option) + ": " + Quoted(text) + " is not a number");
    }
    if (errno == ERANGE && std::fabs(value) > 1.0) {
        throw UsageError(std::string(option) + ": " + Quoted(text) +
                         " is out of range for a double");
    }
    if (!std::isfinite(value)) {
        throw UsageError(std::string(option) + ": " + Quoted(text) + " is not a finite number");
    }
    return value;
}

int32_t ReadInt(std::string_view option, const std::string& text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(SkipPlus(text), end, value);
    if (read.ec == std::errc::result_out_of_range) {
        throw UsageError(std::string(option) + ": " + Quoted(text) +
                         " is out of range for a 32-bit integer");
    }
    if (text.empty() || read.ec != std::errc() || read.ptr != end) {
        throw UsageError(std::string(option) + ": " + Quoted(text) + " is not an integer");
    }
    return value;
}

void AddExtractionOptions(CLI::App& command, ExtractionOptions& options) {
    options.command = &command;
    command
        .add_option("--threshold", options.threshold,
                    "Brightness above which a pixel is a candidate (default 1.4)")
        ->type_name("F");
    command
        .add_option("--lights", options.lights, "Number of lights to keep, or 'all' (default 2)")
        ->type_name("N|all");
    command
        .add_option("--mode", options.mode,
                    "What happens to a light's area: clamp (default), blackout, none, or "
                    "the component's integer mode")
        ->type_name("MODE");
    command
        .add_option("--reduction", options.reduction,
                    "Divisor of width and height for the detection map, at least 1 "
                    "(default 4)")
        ->type_name("N");
    command.add_flag("--no-blur", options.noBlur, "Do not blur the detection map");
    command.add_flag("--no-dilate", options.noDilate, "Do not dilate the detection map");
    command
        .add_option("--dilation-passes", options.dilationPasses,
                    "Number of dilation passes (default 1)")
        ->type_name("N");
    command.add_flag("--no-solid-angle", options.noSolidAngle,
                     "Weigh every row alike instead of by its solid angle");
    command
        .add_option("--dome-height", options.domeHeight,
                    "Height of the viewpoint above the dome's centre (default 0)")
        ->type_name("F");
    command
        .add_option("--dome-radius", options.domeRadius,
                    "Radius of the projection dome; 0 turns the dome correction off "
                    "(default 0)")
        ->type_name("F");
    command
        .add_option("--orientation", options.orientation,
                    "Transformation of the light directions: twelve comma-separated "
                    "numbers m00,m01,m02,m03,m10,...,m23 (3 x 4, row-major)")
        ->type_name("M00,...,M23");
    command
        .add_option("--rotate", options.rotations,
                    "Rotation AXIS:DEGREES (x, y or z) applied to the light directions; "
                    "repeatable, applied in the order given, after --orientation")
        ->type_name("AXIS:DEGREES")
        ->expected(1)
        ->take_all();
}

ZOKVisHDRILightParameters BuildParameters(const ExtractionOptions& options) {
    const auto given = [&options](const char* name) {
        return options.command != nullptr && options.command->count(name) > 0;
    };
    ZOKVisHDRILightParameters parameters;
    if (given("--threshold")) {
        parameters.threshold = ReadFloat("--threshold", options.threshold);
    }
    if (given("--lights")) {
        parameters.lightsToKeep =
            Lower(options.lights) == "all" ? -1 : ReadInt("--lights", options.lights);
    }
    if (given("--mode")) {
        parameters.mode = ReadMode(options.mode);
    }
    if (given("--reduction")) {
        parameters.reductionFactor = ReadInt("--reduction", options.reduction);
        if (parameters.reductionFactor < 1) {
            throw UsageError("--reduction: must be at least 1, got " + options.reduction);
        }
    }
    if (given("--dilation-passes")) {
        parameters.dilationPasses = ReadInt("--dilation-passes", options.dilationPasses);
    }
    if (given("--dome-height")) {
        parameters.domeHeight = ReadFloat("--dome-height", options.domeHeight);
    }
    if (given("--dome-radius")) {
        parameters.domeRadius = ReadFloat("--dome-radius", options.domeRadius);
    }
    parameters.blurEnabled = options.noBlur ? 0 : 1;
    parameters.dilateEnabled = options.noDilate ? 0 : 1;
    parameters.solidAngleWeighting = options.noSolidAngle ? 0 : 1;

    // Each rotation turns the directions that the earlier steps produced, so the matrix that
    // the component applies is R_n ... R_1 O.
    // The first matrix is taken as it is, not multiplied onto the identity, so that the
    // component sees exactly the numbers that were asked for.
    std::optional<ZOKMathTransformation> orientation;
    if (given("--orientation")) {
        orientation = ReadOrientation(options.orientation);
    }
    for (const std::string& text : options.rotations) {
        const ZOKMathTransformation rotation = ReadRotation(text);
        orientation = orientation ? rotation * *orientation : rotation;
    }
    if (orientation) {
        parameters.orientation = *orientation;
    }
    return parameters;
}

}  // namespace hdri_lights

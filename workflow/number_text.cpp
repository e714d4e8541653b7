/*
 * Turns option text into numbers and numbers into display text. Each reader accepts a value only
 * if the conversion consumed the text to its last character, and sends each failure to one helper
 * that throws with the option's name in front. The float and integer readers get their status from
 * the conversion's result, while the double reader depends on errno and a terminated copy.
 */
#include "workflow/number_text.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "workflow/workflow_errors.h"

namespace zok_workflow {

namespace {

// from_chars takes no plus sign, but people and scripts write one.
const char* SkipPlus(std::string_view text) {
    // "+5" loses its plus, but "+-5" and a lone "+" keep it and so fail to read, instead of "+-5"
    // passing as -5.
    const bool plus = text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+';
    return text.data() + (plus ? 1 : 0);
}

[[noreturn]] void Refuse(std::string_view option, std::string_view text, const char* problem) {
    throw SettingError(std::string(option) + ": " + Quoted(text) + problem);
}

}  // namespace

float ReadFloat(std::string_view option, std::string_view text) {
    // from_chars into a float rounds the decimal once, straight to single precision; going
    // through a double first could round twice and miss the float a user typed.
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(SkipPlus(text), end, value);
    // An overflowing number is still consumed whole, so "1e50" passes this check and gets the
    // range message below, while "1e50x" is not a number.
    if (text.empty() || read.ptr != end || read.ec == std::errc::invalid_argument) {
        Refuse(option, text, " is not a number");
    }
    if (read.ec == std::errc::result_out_of_range) {
        Refuse(option, text, " is out of range for a float");
    }
    // The conversion reads "inf" and "nan" without an error, so they have to be refused here.
    if (!std::isfinite(value)) {
        Refuse(option, text, " is not a finite number");
    }
    return value;
}

double ReadDouble(std::string_view option, std::string_view text) {
    const std::string copy(text);  // strtod needs the terminating NUL
    const char* begin = copy.c_str();
    char* end = nullptr;
    // strtod leaves errno alone on success, so an older ERANGE would otherwise be taken for this
    // call's.
    errno = 0;
    const double value = std::strtod(begin, &end);
    // strtod skips leading blanks, which would let " 1.4" through.
    const bool blankStart = !copy.empty() && std::isspace(static_cast<unsigned char>(copy[0]));
    if (copy.empty() || blankStart || end != begin + copy.size()) {
        Refuse(option, text, " is not a number");
    }
    // ERANGE may also report underflow. The size test refuses "1e400" but lets "1e-400" read as
    // zero or nearly so.
    if (errno == ERANGE && std::fabs(value) > 1.0) {
        Refuse(option, text, " is out of range for a double");
    }
    if (!std::isfinite(value)) {
        Refuse(option, text, " is not a finite number");
    }
    return value;
}

int32_t ReadInt(std::string_view option, std::string_view text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(SkipPlus(text), end, value);
    // Tested first, because an overflow also fails the general check below and would be called no
    // integer.
    if (read.ec == std::errc::result_out_of_range) {
        Refuse(option, text, " is out of range for a 32-bit integer");
    }
    if (text.empty() || read.ec != std::errc() || read.ptr != end) {
        Refuse(option, text, " is not an integer");
    }
    return value;
}

std::string FixedText(double value, int digits) {
    return fmt::format("{:.{}f}", value, digits);
}

std::string SignificantText(double value, int digits) {
    return fmt::format("{:.{}g}", value, digits);
}

}  // namespace zok_workflow

// Numbers read from text exactly: the one reading of a setting's value that every front
// shares. Each reader takes the whole text (no surrounding blanks) and throws SettingError
// with a message that starts with `option` (e.g. "--threshold").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/shortest_decimal.h"
#include "util/text.h"

namespace zok_workflow {

/// A float rounded once from the decimal text, as std::from_chars (or strtof) does, never
/// through a double; finite only. A leading '+' is accepted.
float ReadFloat(std::string_view option, std::string_view text);
/// A double, as strtod reads it; finite only.
double ReadDouble(std::string_view option, std::string_view text);
/// A signed 32-bit integer in decimal; a leading '+' is accepted.
int32_t ReadInt(std::string_view option, std::string_view text);

using zok_util::Lower;
using zok_util::Quoted;

/// The shortest decimal that reads back to the same float (or double); "nan"/"inf" spelled
/// so for messages.
inline std::string ShortestText(float value) {
    return zok_util::ShortestDecimal(value, zok_util::NonFinite::Words);
}
inline std::string ShortestText(double value) {
    return zok_util::ShortestDecimal(value, zok_util::NonFinite::Words);
}

// The one rounding rule of every screen that shows a number rounded (the tool's tables, the
// viewer's page, which ports it): the exact binary value rounded to the digits shown, an exact
// half to the even digit, as printf does (5.625 to two places is "5.62", -0.001 "-0.00").
// tests/data/number_text_cases.json holds the cases both implementations are held to.

/// `value` with `digits` digits after the point (printf's "%.*f").
std::string FixedText(double value, int digits);
/// `value` to `digits` significant digits in printf's "%.*g" form: plain from 1e-4 up to
/// below 10^digits, else with an exponent of at least two digits; trailing zeros dropped
/// ("0.7191", "1.448e-05", "6.55e+04").
std::string SignificantText(double value, int digits);

}  // namespace zok_workflow

/*
 * Formats doubles with std::to_chars, which ignores the locale, so the decimal mark is always a
 * point.
 */
#include "scene/number_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace zok::scene {

std::string NumberText(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    if (value == 0.0) {
        return "0";  // never "-0"
    }
    // The longest results, such as -2.2250738585072014e-308, take 24 characters.
    std::array<char, 64> buffer{};
    const std::to_chars_result written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), written.ptr);
}

}  // namespace zok::scene

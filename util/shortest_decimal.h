// Numbers as the shortest decimal text that reads back to the same value of their own type
// ("1", "0.25", "1e-07"), the one printer of every file, message and JSON line. Where a value
// is not finite, each place says what it writes instead.
#pragma once

#include <string>

namespace zok_util {

enum class NonFinite {
    Zero,   ///< "0": exported files, whose fields may hold no other
    Words,  ///< "nan", "inf", "-inf": messages
    Null,   ///< "null": JSON
};

std::string ShortestDecimal(float value, NonFinite nonFinite);
std::string ShortestDecimal(double value, NonFinite nonFinite);

}  // namespace zok_util

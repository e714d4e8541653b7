#include "util/shortest_decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zok_util {

namespace {

// std::to_chars without a format or precision gives the shortest text that reads back to the
// same value of the argument's type; this is what fixes every output to the last bit.
template <typename T>
std::string Shortest(T value, NonFinite nonFinite) {
    if (!std::isfinite(value)) {
        switch (nonFinite) {
            case NonFinite::Zero:
                return "0";
            case NonFinite::Null:
                return "null";
            case NonFinite::Words:
                break;
        }
        return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    }
    std::array<char, 64> buffer{};
    const std::to_chars_result written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (written.ec != std::errc()) {
        return Shortest(std::numeric_limits<T>::quiet_NaN(), nonFinite);  // never truncated
    }
    return std::string(buffer.data(), written.ptr);
}

}  // namespace

std::string ShortestDecimal(float value, NonFinite nonFinite) {
    return Shortest(value, nonFinite);
}

std::string ShortestDecimal(double value, NonFinite nonFinite) {
    return Shortest(value, nonFinite);
}

}  // namespace zok_util

/*
 * Writes and reads float and double text with the result types and error codes of std::to_chars
 * and std::from_chars. ShortestChars goes through Shortest, which takes the shortest digits from
 * fmt, picks fixed or scientific notation by length and copies the text out with Put. ReadChars
 * goes through Read, which finds by hand how far the number reaches and then lets the C library
 * convert just that stretch. Neither direction keeps state between calls.
 */
#include "web/compat/float_charconv.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include <fmt/format.h>

namespace zok_web {

namespace {

// Writes all or nothing: when the text does not fit, the buffer is untouched and the result points
// at `last`. No terminating zero is added.
std::to_chars_result Put(char* first, char* last, const std::string& text) {
    if (static_cast<std::size_t>(last - first) < text.size()) {
        return {last, std::errc::value_too_large};
    }
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
}

// Expects a value that is not negative; 0 counts as one digit.
int DigitCount(int value) {
    int count = 1;
    for (; value >= 10; value /= 10) {
        ++count;
    }
    return count;
}

template <typename T>
std::to_chars_result Shortest(char* first, char* last, T value) {
    // signbit rather than a comparison with 0, so that negative zero comes out as "-0".
    std::string text = std::signbit(value) ? "-" : "";
    const T magnitude = std::fabs(value);
    if (std::isnan(value)) {
        return Put(first, last, text + "nan");
    }
    if (std::isinf(value)) {
        return Put(first, last, text + "inf");
    }
    if (magnitude == 0) {
        return Put(first, last, text + "0");
    }
    // Dragonbox gives the shortest digits that read back to the value, the nearest of them
    // when there are several: the digits every conforming to_chars writes.
    const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
    const std::string digits = std::to_string(decimal.significand);
    const int count = static_cast<int>(digits.size());
    const int exponent = decimal.exponent;  // value = digits x 10^exponent
    const int scientificExponent = exponent + count - 1;
    // The lengths leave out the sign, which both forms share. For 1.5e-7 the digits are 15 and the
    // exponent -8: scientific "1.5e-07" takes 2 + 1 + 2 + 2 = 7 characters, fixed "0.00000015"
    // takes 2 + 8 = 10, so scientific is written.
    const int scientificLength =
        count + (count > 1 ? 1 : 0) + 2 + std::max(2, DigitCount(std::abs(scientificExponent)));
    const int fixedLength = exponent >= 0          ? count + exponent
                            : count + exponent > 0 ? count + 1
                                                   : 2 - exponent;
    // A tie goes to fixed notation: 0.001 and 1e-03 both take 5 characters, and "0.001" is
    // written.
    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            // The exact integer, as printf writes it: the shortest digits padded with zeros
            // could name another number of the same type.
            char buffer[400];
            std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(magnitude));
            text += buffer;
        } else if (count + exponent > 0) {
            // For 12.5 the digits are 125 and the exponent -1, so the point goes after the first 3
            // - 1 = 2 digits.
            text += digits.substr(0, static_cast<std::size_t>(count + exponent));
            text += '.';
            text += digits.substr(static_cast<std::size_t>(count + exponent));
        } else {
            text += "0.";
            // For 0.05 the single digit 5 has exponent -2, so -(1 - 2) = 1 zero follows the point.
            text.append(static_cast<std::size_t>(-(count + exponent)), '0');
            text += digits;
        }
    } else {
        text += digits[0];
        if (count > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += scientificExponent < 0 ? "e-" : "e+";
        const std::string power = std::to_string(std::abs(scientificExponent));
        // The exponent has at least two digits, which the length computed above already counts.
        if (power.size() < 2) {
            text += '0';
        }
        text += power;
    }
    return Put(first, last, text);
}

// Only the text is lowered, so `word` must be given in lower case.
bool StartsWithWord(const char* at, const char* last, const char* word) {
    const std::size_t length = std::strlen(word);
    if (static_cast<std::size_t>(last - at) < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(at[i])) != word[i]) {
            return false;
        }
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

template <typename T>
std::from_chars_result Read(const char* first, const char* last, T& value) {
    const char* at = first;
    // Only a minus sign is accepted, as in std::from_chars; "+1" ends as an invalid argument.
    if (at != last && *at == '-') {
        ++at;
    }
    const char* end = nullptr;
    bool special = false;
    bool nonZeroDigit = false;
    // Tested before "inf", which would also match here and leave "inity" unread.
    if (StartsWithWord(at, last, "infinity")) {
        end = at + 8;
        special = true;
    } else if (StartsWithWord(at, last, "inf")) {
        end = at + 3;
        special = true;
    } else if (StartsWithWord(at, last, "nan")) {
        end = at + 3;
        special = true;
        // A parenthesised suffix belongs to the number only if it is closed: "nan(1)" is consumed
        // whole, while "nan(1" ends right after "nan".
        if (end != last && *end == '(') {
            const char* close = end + 1;
            while (close != last &&
                   (std::isalnum(static_cast<unsigned char>(*close)) != 0 || *close == '_')) {
                ++close;
            }
            if (close != last && *close == ')') {
                end = close + 1;
            }
        }
    } else {
        int digitCount = 0;
        while (at != last && IsDigit(*at)) {
            nonZeroDigit = nonZeroDigit || *at != '0';
            ++at;
            ++digitCount;
        }
        if (at != last && *at == '.') {
            ++at;
            while (at != last && IsDigit(*at)) {
                nonZeroDigit = nonZeroDigit || *at != '0';
                ++at;
                ++digitCount;
            }
        }
        // Digits on either side of the point are enough: "5." and ".5" pass, while an empty range,
        // "-" and "." are refused with the position back at `first`.
        if (digitCount == 0) {
            return {first, std::errc::invalid_argument};
        }
        // The exponent is taken only if a digit follows: "2e+" reads as 2 and stops at the "e".
        if (at != last && (*at == 'e' || *at == 'E')) {
            const char* power = at + 1;
            if (power != last && (*power == '+' || *power == '-')) {
                ++power;
            }
            if (power != last && IsDigit(*power)) {
                while (power != last && IsDigit(*power)) {
                    ++power;
                }
                at = power;
            }
        }
        end = at;
    }
    // The C library rounds the decimal once, straight to the type asked for.
    const std::string copy(first, end);
    errno = 0;
    T read;
    if constexpr (std::is_same_v<T, float>) {
        read = std::strtof(copy.c_str(), nullptr);
    } else {
        read = std::strtod(copy.c_str(), nullptr);
    }
    // An infinity from plain digits is an overflow, and a zero from a number with a nonzero digit
    // an underflow: as a double, "1e-400" is out of range while "0e5" is simply 0. In the failing
    // case `value` keeps its old content.
    if (!special && (std::isinf(read) || (read == 0 && nonZeroDigit))) {
        return {end, std::errc::result_out_of_range};
    }
    value = read;
    return {end, std::errc()};
}

}  // namespace

std::to_chars_result ShortestChars(char* first, char* last, float value) {
    return Shortest(first, last, value);
}

std::to_chars_result ShortestChars(char* first, char* last, double value) {
    return Shortest(first, last, value);
}

std::from_chars_result ReadChars(const char* first, const char* last, float& value) {
    return Read(first, last, value);
}

std::from_chars_result ReadChars(const char* first, const char* last, double& value) {
    return Read(first, last, value);
}

}  // namespace zok_web

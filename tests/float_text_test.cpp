// The WebAssembly build's float text (web/compat) against GCC's std::to_chars and
// std::from_chars, which the native tool uses: the same bytes for every value tried, so the
// package's JSON and setting messages are the tool's.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "web/compat/float_charconv.h"

namespace {

// Gives the reference text: without a format argument, std::to_chars picks the shortest digits
// that read back as the same value.
template <typename T>
std::string Native(T value) {
    char buffer[512];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    // No terminating zero is written, so the text's length comes from the returned end pointer.
    return std::string(buffer, written.ptr);
}

template <typename T>
std::string Web(T value) {
    char buffer[512];
    const std::to_chars_result written =
        zok_web::ShortestChars(buffer, buffer + sizeof buffer, value);
    EXPECT_EQ(written.ec, std::errc());
    return std::string(buffer, written.ptr);
}

// Bits must be an unsigned type of T's size, or the bit_cast does not compile. The fixed seed
// makes each run try the same values.
template <typename T, typename Bits>
void ExpectSameOnValues(uint32_t seed, int randomCount) {
    std::vector<T> values = {T(0),
                             -T(0),
                             T(1),
                             T(0.1),
                             T(1e-4),
                             T(0.001),
                             T(100),
                             T(1e5),
                             T(123456792),
                             T(16777216),
                             T(1.5e-5),
                             std::ldexp(T(1), 60),
                             std::numeric_limits<T>::max(),
                             std::numeric_limits<T>::min(),
                             std::numeric_limits<T>::denorm_min(),
                             T(1.4),
                             T(2.804316e-06)};
    for (int power = -45; power <= 40; ++power) {
        // For float, powers from 39 up overflow to infinity, so its text is compared too; 1e-45
        // lands on the smallest subnormal.
        values.push_back(std::pow(T(10), T(power)));
        values.push_back(std::ldexp(T(1), power * 3));
    }
    for (int integer = 1; integer < 5000; integer += 7) {
        values.push_back(T(integer) * T(1024));
    }
    std::mt19937_64 random(seed);
    // A round adds its raw bit pattern if finite, then a scaled value: 53 random bits times 2^-53
    // lie in [0, 1), and i % 40 - 20 scales them by 2^-20 up to 2^19.
    for (int i = 0; i < randomCount; ++i) {
        T value = std::bit_cast<T>(static_cast<Bits>(random()));
        if (std::isfinite(value)) {
            values.push_back(value);
        }
        // Values of the size a light's numbers have, whose digits are tried most.
        values.push_back(static_cast<T>(std::ldexp(double(random() >> 11), -53 + i % 40 - 20)));
    }
    int differences = 0;
    for (const T value : values) {
        // The count goes up only on a mismatch, and past ten it still counts without printing.
        if (Native(value) != Web(value) && ++differences <= 10) {
            ADD_FAILURE() << Native(value) << " written as " << Web(value);
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(FloatText, ShortestFloatsAsGcc) {
    ExpectSameOnValues<float, uint32_t>(29, 400000);
}

TEST(FloatText, ShortestDoublesAsGcc) {
    ExpectSameOnValues<double, uint64_t>(30, 400000);
}

// 1.25 needs four characters, one more than the buffer holds.
TEST(FloatText, ShortBufferIsTooSmall) {
    char buffer[3];
    EXPECT_EQ(zok_web::ShortestChars(buffer, buffer + 3, 1.25f).ec, std::errc::value_too_large);
}

// Both results start at -7, so a failed read that touches its output shows up. Comparing bits
// tells -0 from 0 and lets equal NaNs match, which == would not.
template <typename T, typename Bits>
void ExpectSameRead(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    T native = T(-7);
    T web = T(-7);
    const std::from_chars_result nativeRead = std::from_chars(first, last, native);
    const std::from_chars_result webRead = zok_web::ReadChars(first, last, web);
    EXPECT_EQ(nativeRead.ec, webRead.ec) << text;
    // The end pointers must agree as well: "7abc" reads 7 and stops at the a.
    EXPECT_EQ(nativeRead.ptr, webRead.ptr) << text;
    EXPECT_EQ(std::bit_cast<Bits>(native), std::bit_cast<Bits>(web)) << text;
}

TEST(FloatText, ReadsAsGcc) {
    // Some texts split the types: 1e50 is out of range for float but not for double, while 1e400
    // exceeds both.
    const char* texts[] = {"1.4",  "1e-50", "1e-40", "1e50",     "0x10", " 1",       "+1",
                           "inf",  "-inf",  "nan",   "1.",       ".5",   "1e",       "1e+",
                           "-",    ".",     "1e400", "NaN(abc)", "3e-3", "-0",       "1,2",
                           "7abc", "",      "1e-5x", "00012.50", "e5",   "infinityx"};
    for (const std::string_view text : texts) {
        ExpectSameRead<float, uint32_t>(text);
        ExpectSameRead<double, uint64_t>(text);
    }
}

}  // namespace

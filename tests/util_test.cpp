// The shared vocabulary: one shortest-decimal printer whose non-finite text each place
// chooses, and the small texts of messages and files.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "util/luminance.h"
#include "util/shortest_decimal.h"
#include "util/text.h"

namespace {

using zok_util::NonFinite;

// Runs each value through all three modes. Only NaN and the infinities differ between them: Zero
// and Null lose the sign of -inf, Words keeps it. Finite values print alike in every mode, and
// -0.0 keeps its sign as "-0".
TEST(ShortestDecimal, EachPlaceChoosesTheTextOfANonFiniteValue) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* zero;
        const char* words;
        const char* null;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "0", "nan", "null"},
        {kInf, "0", "inf", "null"},
        {-kInf, "0", "-inf", "null"},
        {0.25, "0.25", "0.25", "0.25"},
        {-0.0, "-0", "-0", "-0"},
        {1e-7, "1e-07", "1e-07", "1e-07"},
        {0.1, "0.1", "0.1", "0.1"},
    };
    for (const auto& c : cases) {
        // The words column labels the failure, as it is the only one that tells NaN, inf and -inf
        // apart.
        EXPECT_EQ(zok_util::ShortestDecimal(c.value, NonFinite::Zero), c.zero) << c.words;
        EXPECT_EQ(zok_util::ShortestDecimal(c.value, NonFinite::Words), c.words) << c.words;
        EXPECT_EQ(zok_util::ShortestDecimal(c.value, NonFinite::Null), c.null) << c.words;
    }
    // A float is written as the float it is, not as the double it widens to
    EXPECT_EQ(zok_util::ShortestDecimal(0.1f, NonFinite::Null), "0.1");
    // Widening 0.1f to double keeps its value but not its short text, as the nearest double to 0.1
    // is another number.
    EXPECT_EQ(zok_util::ShortestDecimal(static_cast<double>(0.1f), NonFinite::Null),
              "0.10000000149011612");
}

TEST(Text, QuotedLowerPluralAndJsonStrings) {
    EXPECT_EQ(zok_util::Quoted("sky.exr"), "'sky.exr'");
    EXPECT_EQ(zok_util::Lower("DWAb"), "dwab");
    EXPECT_EQ(zok_util::Plural(1, "pixel is", "pixels are"), "1 pixel is");
    // Zero takes the plural form.
    EXPECT_EQ(zok_util::Plural(0, "pixel", "pixels"), "0 pixels");
    EXPECT_EQ(zok_util::JsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    // A lone 0xff byte is not valid UTF-8, so one replacement character stands in for it.
    EXPECT_EQ(zok_util::JsonString("\xff"), "\"\xef\xbf\xbd\"");  // U+FFFD
}

TEST(Luminance, TheFloatAndDoubleFormsWeighAlike) {
    EXPECT_EQ(Luminance(1.0f, 0.0f, 0.0f), 0.299f);
    EXPECT_EQ(Luminance({0.0, 1.0, 0.0}), 0.587);
    EXPECT_EQ(Luminance({0.0, 0.0, 1.0}), 0.114);
}

}  // namespace

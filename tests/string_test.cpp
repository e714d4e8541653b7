// The platform's text classes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ZOKString.h"

namespace {

// Feeds UTF-8 and null text to the platform's string classes and reads back length and bytes.
// Length counts code points, so the mixed case's 16 bytes make 10, while the stored bytes must
// return unchanged. Construction, assignment and copying are each checked.
TEST(String, LengthInCharCountsCodePoints) {
    struct Case {
        const char* text;
        int32_t codePoints;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xc3\xa9", 1},                                      // é: 2 bytes
        {"\xe6\x97\xa5\xe6\x9c\xac", 2},                      // two 3-byte characters
        {"\xf0\x9f\x98\x80", 1},                              // an emoji: 4 bytes
        {"a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80/x.hdr", 10},  // mixed
    };
    for (const Case& c : cases) {
        ZOKUnicodeString text(c.text);
        EXPECT_EQ(text.GetLengthInChar(), c.codePoints) << c.text;
        EXPECT_STREQ(text.ConvertToChar(), c.text);
        ZOKUnicodeString assigned;
        assigned = c.text;
        EXPECT_EQ(assigned.GetLengthInChar(), c.codePoints) << c.text;
        const ZOKUnicodeString copy = assigned;
        EXPECT_STREQ(copy.ConvertToChar(), c.text);
    }
    EXPECT_EQ(ZOKUnicodeString().GetLengthInChar(), 0);
}

TEST(String, NullTextIsEmpty) {
    // A typed pointer, since a bare nullptr could leave the choice of overload open.
    const char* none = nullptr;
    ZOKUnicodeString unicode(none);
    EXPECT_EQ(unicode.GetLengthInChar(), 0);
    EXPECT_STREQ(unicode.ConvertToChar(), "");
    // Holds text first, so that assigning null must clear it; on an already empty string the check
    // would prove nothing.
    unicode = "x";
    unicode = none;
    EXPECT_STREQ(unicode.ConvertToChar(), "");

    ZOKString text(none);
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_STREQ(text.GetBuffer(), "");
    text = "HDR";
    EXPECT_EQ(text.GetLength(), 3);
    EXPECT_STREQ(text.GetBuffer(), "HDR");
    text = none;
    EXPECT_STREQ(text.GetBuffer(), "");
}

}  // namespace

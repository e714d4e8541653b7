// 8-bit and UTF-8 text. A null pointer is taken as the empty text.
#include "platform/ZOKString.h"

namespace {

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

ZOKString::ZOKString(const char* text) : text_(OrEmpty(text)) {}

ZOKString& ZOKString::operator=(const char* text) {
    text_ = OrEmpty(text);
    return *this;
}

ZOKUnicodeString::ZOKUnicodeString(const char* utf8) : text_(OrEmpty(utf8)) {}

ZOKUnicodeString& ZOKUnicodeString::operator=(const char* utf8) {
    text_ = OrEmpty(utf8);
    return *this;
}

int32_t ZOKUnicodeString::GetLengthInChar() const {
    // Every code point has exactly one byte that is not a continuation byte (10xxxxxx).
    int32_t count = 0;
    for (const char byte : text_) {
        if ((static_cast<unsigned char>(byte) & 0xC0u) != 0x80u) {
            ++count;
        }
    }
    return count;
}

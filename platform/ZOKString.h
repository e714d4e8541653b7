// Text classes of the platform: 8-bit text and UTF-8 text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ZOKPlatformExport.h"

/// 8-bit text, used for file paths and format names.
class ZOK_PLATFORM_API ZOKString {
public:
    ZOKString() = default;
    ZOKString(const char* text);
    ZOKString& operator=(const char* text);

    /// The text, NUL-terminated; valid while the string is alive and unchanged.
    const char* GetBuffer() const { return text_.c_str(); }
    /// Number of bytes.
    int32_t GetLength() const { return static_cast<int32_t>(text_.size()); }

private:
    std::string text_;
};

/// UTF-8 text.
class ZOK_PLATFORM_API ZOKUnicodeString {
public:
    ZOKUnicodeString() = default;
    ZOKUnicodeString(const char* utf8);
    ZOKUnicodeString& operator=(const char* utf8);

    /// The UTF-8 bytes, NUL-terminated; valid while the string is alive and unchanged.
    const char* ConvertToChar() const { return text_.c_str(); }
    /// Number of code points (bytes that do not continue a UTF-8 sequence); 0 when empty.
    int32_t GetLengthInChar() const;

private:
    std::string text_;
};

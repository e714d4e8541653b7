/*
 * Converts a UTF-8 path to the wide string that Windows file calls take, measuring first and then
 * filling; empty, oversized or malformed input gives an empty string.
 */
#include "platform/wide_path.h"

#include <climits>
#include <cstring>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace zok_platform {

std::wstring WidePath(const char* utf8) {
    const std::size_t bytes = std::strlen(utf8);
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(bytes);
    // The explicit length excludes the terminator, so wideLength is exactly the string's size.
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, length, nullptr, 0);
    if (wideLength <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, length, wide.data(), wideLength) !=
        wideLength) {
        return {};
    }
    return wide;
}

}  // namespace zok_platform

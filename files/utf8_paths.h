// File-system paths from and to the tool's UTF-8 text. A std::filesystem::path made from a
// plain std::string reads it in the platform's narrow encoding, which on Windows is the ANSI
// code page, not UTF-8; these read and write UTF-8 everywhere.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace hdri_lights {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

/// std::fopen for a path: through the wide-character function on Windows, where the narrow
/// one reads the name in the ANSI code page. `mode` is ASCII ("rb", "wb").
inline std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace hdri_lights

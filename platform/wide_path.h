// Paths for the Windows file API (private to the platform library; no public header includes
// this). Paths arrive as UTF-8; Windows' narrow file functions would read them in the
// machine's ANSI code page instead, so every file is opened through the wide-character API.
#pragma once

#if defined(_WIN32)
#include <string>

namespace zok_platform {

/// The UTF-16 form of a UTF-8 path; empty when the text is not valid UTF-8 (no file has an
/// empty name, so opening it fails).
std::wstring WidePath(const char* utf8);

}  // namespace zok_platform
#endif

/*
 * Collects the arguments as owned UTF-8 strings, then builds a null-terminated pointer array, as
 * main receives it, over those strings' own buffers.
 */
#include "tools/hdri-lights/utf8_arguments.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs
#endif

namespace hdri_lights {

namespace {

#if defined(_WIN32)
std::string Utf8FromWide(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminating NUL, so 1 means an empty argument and 0 a failed
    // conversion; both give an empty string.
    if (bytes <= 1) {
        return {};
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();  // the terminating NUL
    return text;
}
#endif

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
#if defined(_WIN32)
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            arguments_.push_back(Utf8FromWide(wide[i]));
        }
        LocalFree(wide);
    }
#endif
    if (arguments_.empty()) {
        arguments_.assign(argv, argv + argc);
    }
    // Pointers are taken only once arguments_ is complete, since its growth could move the strings
    // and leave them dangling.
    for (std::string& argument : arguments_) {
        pointers_.push_back(argument.data());
    }
    pointers_.push_back(nullptr);
}

}  // namespace hdri_lights

// What the C++ library of Debian's emscripten (3.1.6, an LLVM 13 libc++) lacks of C++20 and
// the native build uses. The WebAssembly build includes this header first in every C++ file
// (scripts/build-web); elsewhere it adds nothing.
#pragma once

#include "web/compat/float_charconv.h"

#if defined(__EMSCRIPTEN__)
#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {

template <typename To, typename From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif
#endif

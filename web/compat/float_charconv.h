// The float and double overloads of std::to_chars and std::from_chars, which the C++ library
// of Debian's emscripten (3.1.6) declares but does not have. The WebAssembly build includes
// this header in every C++ file (through library_gaps.h), so the workflow, the scene library
// and the results JSON compile unchanged and print and read numbers exactly as the native build
// does; tests/float_text_test.cpp holds these functions to GCC's library, bit for bit.
#pragma once

#include <charconv>
#include <system_error>

namespace zok_web {

/// std::to_chars(first, last, value): the shortest decimal that reads back to `value`, in
/// fixed or scientific notation, whichever is shorter (fixed on a tie); an integral value
/// written in fixed notation is written exactly.
std::to_chars_result ShortestChars(char* first, char* last, float value);
std::to_chars_result ShortestChars(char* first, char* last, double value);

/// std::from_chars(first, last, value) in its general format: an optional '-', then decimal
/// digits with an optional point and exponent, or inf, infinity, nan, nan(...); no '+', no
/// blanks, no hexadecimal. A result that overflows, or underflows to zero, is out of range and
/// leaves `value` as it was.
std::from_chars_result ReadChars(const char* first, const char* last, float& value);
std::from_chars_result ReadChars(const char* first, const char* last, double& value);

}  // namespace zok_web

#if defined(__EMSCRIPTEN__)
namespace std {

inline to_chars_result to_chars(char* first, char* last, float value) {
    return zok_web::ShortestChars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
    return zok_web::ShortestChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
    return zok_web::ReadChars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    return zok_web::ReadChars(first, last, value);
}

}  // namespace std
#endif

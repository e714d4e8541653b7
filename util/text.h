// The small pieces of text that messages and files share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zok_util {

/// `text` in single quotes, as messages show a value.
std::string Quoted(std::string_view text);
/// `text` in lower case (ASCII).
std::string Lower(std::string_view text);
/// "1 pixel" or "3 pixels": `count`, then `one` or `many`.
std::string Plural(uint64_t count, std::string_view one, std::string_view many);
/// `text` as a JSON string literal, quotes included: quotes, backslashes and control
/// characters escaped as JSON requires, bytes that are not valid UTF-8 as U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace zok_util

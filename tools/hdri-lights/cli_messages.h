// The command line's mistakes in the tool's own words: what CLI11 finds is reworded, so that
// its phrasing never reaches the user.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace hdri_lights {

/// The mistake CLI11 would report less clearly, found before it parses: no arguments at all
/// (a hint to --help) or a first word that is no command ("unknown command 'frob'").
std::optional<std::string> CheckCommandWord(const CLI::App& app, int argc, const char* const* argv);

/// `error`, thrown while parsing for `app`, as one line naming the option or argument.
std::string DescribeParseError(const CLI::App& app, const CLI::ParseError& error);

}  // namespace hdri_lights

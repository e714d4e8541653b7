/*
 * Finds and words mistakes on the command line. CheckCommandWord looks at the raw first argument
 * and needs only the commands registered in the app, so it can run before parsing.
 * DescribeParseError takes the exception thrown by parsing, picks a case by its type and cuts the
 * option or argument out of the exception's text. Most messages end with a hint to the help that
 * fits.
 */
#include "tools/hdri-lights/cli_messages.h"

#include <sstream>
#include <vector>

namespace hdri_lights {

namespace {

std::string CommandList(const CLI::App& app) {
    std::vector<std::string> names;
    // Given a filter, get_subcommands goes through all registered commands; without one, as in
    // HelpHint, it returns only those met while parsing.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        names.push_back(command->get_name());
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names join as "a, b or c" and two as "a or b"; the last separator is chosen when i
        // + 1 equals the count.
        list += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

/// "see 'hdri-lights extract --help'" for the command being parsed, else the tool's help.
std::string HelpHint(const CLI::App& app) {
    // The loop returns in its first round: it picks the first parsed command, if there is one.
    for (const CLI::App* command : app.get_subcommands()) {
        return "see 'hdri-lights " + command->get_name() + " --help'";
    }
    return "see 'hdri-lights --help'";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::optional<std::string> CheckCommandWord(const CLI::App& app, int argc,
                                            const char* const* argv) {
    // argv[0] is the program's name, so argv[1] may be read only after this test.
    if (argc < 2) {
        return "no command given (" + CommandList(app) + "); see 'hdri-lights --help'";
    }
    const std::string word = argv[1];
    if (StartsWith(word, "-")) {
        // These options work without a command and are left to the parser; another option in first
        // place is a mistake.
        const bool own = word == "-h" || word == "--help" || word == "--version";
        return own ? std::nullopt
                   : std::optional<std::string>("unknown option '" + word +
                                                "'; see 'hdri-lights --help'");
    }
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() == word) {
            return std::nullopt;
        }
    }
    return "unknown command '" + word + "' (expected " + CommandList(app) +
           "); see 'hdri-lights --help'";
}

std::string DescribeParseError(const CLI::App& app, const CLI::ParseError& error) {
    const std::string text = error.what();
    const std::string hint = HelpHint(app);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // CLI11 puts the option's name before the first colon. Without a colon, substr takes the
        // whole text.
        const std::size_t colon = text.find(": ");
        const std::string option = text.substr(0, colon);
        // The cases are told apart by CLI11's wording. If a release words them differently, the
        // general message at the end of this block still applies.
        if (text.find("At Most") != std::string::npos) {
            return option + ": given more than once";
        }
        if (text.find("missing") != std::string::npos) {
            return option + ": needs a value; " + hint;
        }
        return option + ": wrong number of values; " + hint;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // A word starting with a dash is reported even when plain words come before it, since it
        // is the likelier cause; otherwise the first leftover word is named.
        std::istringstream words(text.substr(text.find(": ") + 2));
        std::string first;
        for (std::string word; words >> word;) {
            if (StartsWith(word, "-")) {
                return "unknown option '" + word + "'; " + hint;
            }
            if (first.empty()) {
                first = word;
            }
        }
        return "unexpected argument '" + first + "'; " + hint;
    }
    // Only the flags are converted by the parser: every valued option is read by the tool
    const std::string notConverted = "Could not convert: ";
    // "Could not convert: --flag = maybe" yields "--flag: 'maybe' is not true or false"; the 3
    // skips the " = " itself.
    const std::size_t equals = text.find(" = ");
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr &&
        StartsWith(text, notConverted) && equals != std::string::npos) {
        return text.substr(notConverted.size(), equals - notConverted.size()) + ": '" +
               text.substr(equals + 3) + "' is not true or false; " + hint;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        const std::size_t end = text.find(" is required");
        // CLI11's text for a missing command also contains " is required", so it is excluded here
        // and answered with the list of commands.
        if (end != std::string::npos && !StartsWith(text, "A subcommand")) {
            return "missing " + text.substr(0, end) + "; " + hint;
        }
        return "no command given (" + CommandList(app) + "); see 'hdri-lights --help'";
    }
    return text + "; " + hint;
}

}  // namespace hdri_lights

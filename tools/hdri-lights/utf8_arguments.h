// The command line as UTF-8, on every platform.
#pragma once

#include <string>
#include <vector>

namespace hdri_lights {

/// The program's arguments in UTF-8, the program name first, in the form main receives them.
/// Windows hands main its arguments in the ANSI code page, which cannot hold every file name,
/// so there they are read again from the wide-character command line; elsewhere they are
/// main's own.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int argc() const { return static_cast<int>(arguments_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
};

}  // namespace hdri_lights

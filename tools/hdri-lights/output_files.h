// Writing the tool's outputs without ever leaving a partial file behind.
#pragma once

#include <string>
#include <string_view>

namespace hdri_lights {

/// Writes `content` to a temporary file beside `path` and renames it into place, so that a
/// failed write leaves no partial file and an existing file intact. Throws RunError.
void WriteFileAtomically(const std::string& path, std::string_view content);

/// The lower-cased extension of `path`, dot included ("" when it has none).
std::string LowerExtension(const std::string& path);

}  // namespace hdri_lights

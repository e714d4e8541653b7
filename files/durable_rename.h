// Moving a finished temporary file into place so that a power loss cannot undo it halfway:
// the file's data reach the disk before the rename, and the folder's entry after it. Without
// the first, a "done" JSON can name an image that came back empty; without the second, the
// rename itself can be lost.
#pragma once

#include <filesystem>
#include <system_error>

namespace hdri_lights {

/// Syncs `temporary`, renames it to `target` (replacing it) and syncs `target`'s folder.
/// `error` says what failed; the temporary is left for the caller to remove.
void RenameDurably(const std::filesystem::path& temporary, const std::filesystem::path& target,
                   std::error_code& error);

}  // namespace hdri_lights

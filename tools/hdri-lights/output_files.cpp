/*
 * Writes a file in two steps, first in full under a temporary name in the target's directory and
 * then by a rename onto the target, so a reader sees the old content or the new. Every failure
 * goes through one exit that removes the temporary file and throws RunError with the reason. A
 * small helper gives a path's extension in lower case.
 */
#include "tools/hdri-lights/output_files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "tools/hdri-lights/tool_errors.h"

namespace hdri_lights {

namespace {

// Unique among the tool's own threads by the counter and among processes by the random
// part, so that parallel runs writing into one directory never share a temporary file.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned processTag = std::random_device{}();
    std::filesystem::path temporary = target;
    // For out.json this gives out.json.tmp-<tag>-0, then -1 for the next write.
    temporary += ".tmp-" + std::to_string(processTag) + "-" + std::to_string(counter++);
    return temporary;
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
    const std::filesystem::path target(path);
    const std::filesystem::path temporary = TemporaryBeside(target);
    bool written = false;
    std::string reason;
    {
        // Cleared so that a value left by an earlier call is not reported as the reason.
        errno = 0;
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            reason = errno != 0 ? std::strerror(errno) : "cannot create it";
        } else {
            file.write(content.data(), static_cast<std::streamsize>(content.size()));
            // Closing flushes the buffer, so a full disk may show only here; fail() is read
            // afterwards for that reason.
            file.close();
            written = !file.fail();
            if (!written) {
                reason = "write failed";
            }
        }
    }
    std::error_code error;
    if (written) {
        std::filesystem::rename(temporary, target, error);
        if (!error) {
            return;
        }
        reason = error.message();
    }
    // The reason is already saved as text, so reusing `error` here does not lose it.
    std::filesystem::remove(temporary, error);
    throw RunError(path + ": cannot write the file (" + reason + ")");
}

std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

}  // namespace hdri_lights

/*
 * Resolves paths to FileKeys and compares a run's planned outputs with its inputs and with one
 * another through them. Inputs go into an InputSet first; RefuseOutputsOverInputs then looks each
 * output up there and compares the outputs in pairs. WhyFolderNotWritable gives its reason as
 * text, which RequireWritable turns into a RunError. The answers describe the disk at the moment
 * of the call, and no file is held open afterwards.
 */
#include "files/output_guard.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define HDRI_LIGHTS_ACCESS _waccess
constexpr int kWritable = 2;
#else
#include <sys/stat.h>
#include <unistd.h>
#define HDRI_LIGHTS_ACCESS access
// Creating a file in a POSIX folder takes search permission as well as write permission.
constexpr int kWritable = W_OK | X_OK;
#endif

#include "files/output_files.h"
#include "files/run_errors.h"
#include "files/utf8_paths.h"

namespace hdri_lights {

namespace fs = std::filesystem;

// Device and inode decide only when both files exist: they stay 0 for a missing file, so comparing
// them would make any two missing files equal.
bool FileKey::SameFile(const FileKey& other) const {
    if (exists && other.exists) {
        return device == other.device && inode == other.inode;
    }
    return canonical == other.canonical;
}

FileKey FileKey::Of(const std::string& path) {
    FileKey key;
    std::error_code error;
    const fs::path file = PathFromUtf8(path);
    // Resolves the part of the path that exists and normalises the rest, so a missing output
    // reached through a symlinked folder gets the same key as through the real one.
    key.canonical = fs::weakly_canonical(fs::absolute(file, error), error);
    if (error) {
        key.canonical = fs::absolute(file, error).lexically_normal();
    }
#if !defined(_WIN32)
    struct stat status {};
    // stat follows symlinks, so a link and its target share a key; on failure `exists` stays false
    // and the canonical path decides.
    if (::stat(path.c_str(), &status) == 0) {
        key.exists = true;
        key.device = static_cast<unsigned long long>(status.st_dev);
        key.inode = static_cast<unsigned long long>(status.st_ino);
    }
#else
    // The volume and the file index name a file as the device and inode do on POSIX, so a
    // hard link is known for the file it is.
    const HANDLE handle =
        CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(handle, &information)) {
            key.exists = true;
            key.device = information.dwVolumeSerialNumber;
            // Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1
            // and low 5 give 4294967301.
            key.inode = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                        information.nFileIndexLow;
        }
        CloseHandle(handle);
    }
#endif
    return key;
}

void InputSet::Add(const std::string& path) {
    const FileKey key = FileKey::Of(path);
    if (key.exists) {
        // emplace keeps the first entry, so an input added under two names is reported by the
        // first.
        byInode_.emplace(std::make_pair(key.device, key.inode), path);
    }
    byCanonicalPath_.emplace(key.canonical, path);
}

std::string InputSet::Match(const std::string& path) const {
    const FileKey key = FileKey::Of(path);
    // For an existing file the inode lookup is final; the canonical path serves only missing ones.
    if (key.exists) {
        const auto found = byInode_.find(std::make_pair(key.device, key.inode));
        return found != byInode_.end() ? found->second : "";
    }
    const auto found = byCanonicalPath_.find(key.canonical);
    return found != byCanonicalPath_.end() ? found->second : "";
}

void RefuseOutputsOverInputs(const InputSet& inputs, const std::vector<PlannedOutput>& outputs) {
    std::vector<FileKey> keys;
    for (const PlannedOutput& output : outputs) {
        const std::string input = inputs.Match(output.path);
        if (!input.empty()) {
            throw UsageError(output.option + ": '" + output.path + "' is the input file" +
                             (input == output.path ? "" : " '" + input + "'") +
                             "; writing it would destroy the source");
        }
        keys.push_back(FileKey::Of(output.path));
    }
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        // With b below a, each pair is compared once and the message names the earlier option
        // first.
        for (std::size_t b = 0; b < a; ++b) {
            if (keys[a].SameFile(keys[b])) {
                throw UsageError(outputs[b].option + " and " + outputs[a].option + " both name '" +
                                 outputs[a].path + "'");
            }
        }
    }
}

std::string WhyFolderNotWritable(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error)) {
        return std::strerror(ENOENT);
    }
    if (!fs::is_directory(folder, error)) {
        return std::strerror(ENOTDIR);
    }
    if (HDRI_LIGHTS_ACCESS(folder.c_str(), kWritable) != 0) {
        // errno is read straight after the failed call, before another call can change it.
        return std::strerror(errno);
    }
    return "";
}

void RequireWritable(const std::string& path) {
    const fs::path target = PathFromUtf8(path);
    std::error_code error;
    // A bare name such as "out.png" has no parent path, so the current folder is checked for it.
    const std::string reason =
        fs::is_directory(target, error)
            ? std::strerror(EISDIR)
            : WhyFolderNotWritable(target.has_parent_path() ? target.parent_path() : fs::path("."));
    if (!reason.empty()) {
        throw RunError(path + ": cannot write the file (" + reason + ")");
    }
    RequireReplaceable(path);
}

}  // namespace hdri_lights

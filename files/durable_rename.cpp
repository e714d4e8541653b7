#include "files/durable_rename.h"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace hdri_lights {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
/// fsync of the file or folder at `path`, opened read-only (which Linux and the BSDs allow).
/// A file system that cannot sync (EINVAL) or a folder this process cannot open has nothing
/// the sync could keep: only a failed write-back (EIO, ENOSPC, ...) is an error.
bool Sync(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return true;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return synced;
}
#endif

}  // namespace

void RenameDurably(const fs::path& temporary, const fs::path& target, std::error_code& error) {
    error.clear();
#if defined(_WIN32)
    // Windows writes the rename through to the disk when asked; the data are flushed first.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !FlushFileBuffers(file)) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
        return;
    }
    CloseHandle(file);
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    }
#else
    if (!Sync(temporary, 0)) {
        error = std::error_code(errno, std::generic_category());
        return;
    }
    fs::rename(temporary, target, error);
    if (error) {
        return;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!Sync(folder, O_DIRECTORY)) {
        error = std::error_code(errno, std::generic_category());
    }
#endif
}

}  // namespace hdri_lights

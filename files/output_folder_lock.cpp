#include "files/output_folder_lock.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files/run_errors.h"
#include "files/utf8_paths.h"

namespace hdri_lights {

namespace {

namespace fs = std::filesystem;

/// The process the lock file names, as its holder wrote it ("" when unreadable).
std::string HolderOf(const fs::path& path) {
    std::ifstream file(path);
    std::string holder;
    std::getline(file, holder);
    return holder;
}

[[noreturn]] void InUse(const fs::path& folder, const fs::path& path) {
    const std::string holder = HolderOf(path);
    throw UsageError("--out: " + Utf8FromPath(folder) + " is in use by another batch run" +
                     (holder.empty() ? "" : " (process " + holder + ")") +
                     ": one run at a time writes a folder's manifest; wait for it to end, or "
                     "give another --out (or --shard)");
}

[[noreturn]] void CannotLock(const fs::path& path, const std::string& reason) {
    throw RunError(Utf8FromPath(path) + ": cannot make the lock file of the output folder (" +
                   reason + ")");
}

}  // namespace

OutputFolderLock::OutputFolderLock(const fs::path& folder, const std::string& manifestName)
    : path_(folder / PathFromUtf8(manifestName + ".lock")) {
    std::error_code error;
    madeTheFolder_ = fs::create_directories(folder, error);
#if defined(_WIN32)
    // No other process may open the file for writing while this one has it open.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            InUse(folder, path_);
        }
        CannotLock(path_, std::system_category().message(static_cast<int>(GetLastError())));
    }
    const std::string holder = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    SetEndOfFile(file);
    WriteFile(file, holder.data(), static_cast<DWORD>(holder.size()), &written, nullptr);
    file_ = file;
#else
    for (;;) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            CannotLock(path_, std::strerror(errno));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            ::close(fd);
            if (reason == EWOULDBLOCK) {
                InUse(folder, path_);
            }
            CannotLock(path_, std::strerror(reason));
        }
        // The holder before may have removed the file between our open and our lock: a lock
        // on a file no longer in the folder holds nothing.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            const std::string holder = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) != 0 ||
                ::write(fd, holder.data(), holder.size()) != static_cast<ssize_t>(holder.size())) {
                // the lock holds all the same; only the name of the holder is missing
            }
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
#endif
}

OutputFolderLock::~OutputFolderLock() {
    std::error_code ignored;
#if defined(_WIN32)
    CloseHandle(static_cast<HANDLE>(file_));
    fs::remove(path_, ignored);
#else
    // Removed while held, so that a run that opened it meanwhile finds it gone and starts over.
    fs::remove(path_, ignored);
    ::close(fd_);
#endif
    if (madeTheFolder_) {
        fs::remove(path_.parent_path(), ignored);  // only when empty
    }
}

}  // namespace hdri_lights

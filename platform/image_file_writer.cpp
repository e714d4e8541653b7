// WriteToFile: the image goes to a new file beside the target, which is renamed over the
// target only once it is complete. A failed write leaves no partial file and an existing
// target untouched.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ZOKPixelImage.h"
#include "platform/image_codecs.h"
#include "platform/wide_path.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#ifndef NOMINMAX  // libstdc++ for mingw defines it already
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

/// The host's general failure code.
constexpr int32_t kWriteFailed = static_cast<int32_t>(0x80004005u);

enum class OutputFormat { kUnknown, kHdr, kExr, kPfm };

OutputFormat FormatNamed(const char* name) {
    const auto is = [name](const char* wanted) {
        for (std::size_t i = 0;; ++i) {
            const char a =
                name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
            if (a != wanted[i]) {
                return false;
            }
            if (a == '\0') {
                return true;
            }
        }
    };
    if (is("HDR")) {
        return OutputFormat::kHdr;
    }
    if (is("EXR")) {
        return OutputFormat::kExr;
    }
    if (is("PFM")) {
        return OutputFormat::kPfm;
    }
    return OutputFormat::kUnknown;
}

/// The number of this process, which a temporary's name begins with, so that a later run can
/// tell the temporaries of a killed writer from those of a live one.
uint64_t ProcessNumber() {
#if defined(_WIN32)
    return static_cast<uint64_t>(_getpid());
#else
    return static_cast<uint64_t>(getpid());
#endif
}

/// Six letters or digits that differ from call to call and from process to process; the
/// exclusive creation below is what makes the name safe, this only makes clashes rare.
std::string UniqueSuffix() {
    static std::atomic<uint64_t> calls{0};
    const uint64_t process = ProcessNumber();
    uint64_t bits =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (process << 32) ^ (calls.fetch_add(1) * 0x9E3779B97F4A7C15u);
    // splitmix64 finaliser
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
    bits ^= bits >> 31;
    static constexpr char kAlphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string suffix(6, '0');
    for (char& c : suffix) {
        c = kAlphabet[bits % 62];
        bits /= 62;
    }
    return suffix;
}

void RemoveFile(const std::string& path) {
#if defined(_WIN32)
    (void)_wunlink(zok_platform::WidePath(path.c_str()).c_str());
#else
    (void)unlink(path.c_str());
#endif
}

/// Opens `path` for writing only if no file of that name exists; null on failure, with
/// `exists` telling whether the name was taken.
std::FILE* CreateExclusive(const std::string& path, bool& exists) {
#if defined(_WIN32)
    int fd = -1;
    const errno_t error =
        _wsopen_s(&fd, zok_platform::WidePath(path.c_str()).c_str(),
                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    exists = error == EEXIST;
    if (error != 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
    }
#else
    // 0666 lets the umask decide the permissions, as for any other new file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    exists = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
    }
#endif
    if (file == nullptr) {
        RemoveFile(path);
    }
    return file;
}

/// Creates a new file beside the target, named after it ("<target>.tmp-<process>-<suffix>");
/// null when that fails.
std::FILE* CreateTemporaryBeside(const std::string& target, std::string& temporary) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        temporary = target + ".tmp-" + std::to_string(ProcessNumber()) + "-" + UniqueSuffix();
        bool exists = false;
        std::FILE* file = CreateExclusive(temporary, exists);
        if (file != nullptr || !exists) {
            return file;
        }
    }
    return nullptr;
}

/// Flushes the file to disk and closes it; false when any of that failed.
bool FinishFile(std::FILE* file) {
    bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
#if defined(_WIN32)
    ok = ok && _commit(_fileno(file)) == 0;
#else
    ok = ok && fsync(fileno(file)) == 0;
#endif
    return std::fclose(file) == 0 && ok;
}

/// Renames `from` to `to`, replacing a file of that name in one step.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExW(zok_platform::WidePath(from.c_str()).c_str(),
                       zok_platform::WidePath(to.c_str()).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    // The folder's new entry reaches the disk too: a power loss cannot undo the rename.
    const std::size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : to.substr(0, slash + 1);
    // A file system that cannot sync a folder (EINVAL) has nothing to lose by it either.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    close(fd);
    return synced;
#endif
}

bool WriteImage(OutputFormat format, const zok_platform::PixelView& view, const char* path) {
    const std::string target = path;
    std::string temporary;
    std::FILE* file = CreateTemporaryBeside(target, temporary);
    if (file == nullptr) {
        return false;
    }
    bool written = false;
    switch (format) {
        case OutputFormat::kHdr:
            written = zok_platform::WriteRgbe(file, view);
            break;
        case OutputFormat::kExr:
            written = zok_platform::WriteExr(file, temporary.c_str(), view);
            break;
        case OutputFormat::kPfm:
            written = zok_platform::WritePfm(file, view);
            break;
        case OutputFormat::kUnknown:
            break;
    }
    const bool finished = FinishFile(file);
    if (!written || !finished || !MoveIntoPlace(temporary, target)) {
        RemoveFile(temporary);
        return false;
    }
    return true;
}

}  // namespace

int32_t ZOKPixelImage::WriteToFile(const ZOKString& format, const ZOKString& path) const {
    const OutputFormat outputFormat = FormatNamed(format.GetBuffer());
    // None of the formats can hold an image without pixels.
    if (outputFormat == OutputFormat::kUnknown || width_ == 0 || height_ == 0 ||
        path.GetLength() == 0) {
        return kWriteFailed;
    }
    const zok_platform::PixelView view{pixels_, width_, height_, GetChannelCount()};
    try {
        return WriteImage(outputFormat, view, path.GetBuffer()) ? 0 : kWriteFailed;
    } catch (...) {
        return kWriteFailed;
    }
}

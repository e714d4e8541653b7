// CreateFromFile: opens the file, tells its format from its first bytes and hands it to the
// matching reader.
#include <cstring>
#include <new>

#include "platform/ZOKPixelImage.h"
#include "platform/image_codecs.h"
#include "platform/pixel_storage.h"

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/wide_path.h"

namespace zok_platform {

// On every early return file_ stays null and size_ stays 0, so IsOpen() reports the failure.
InputFileHandle::InputFileHandle(const char* path) {
#if defined(_WIN32)
    std::FILE* file = _wfopen(WidePath(path).c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path, "rb");
#endif
    if (file == nullptr) {
        return;
    }
    // Only a regular file has a size to check claims against; a directory or a pipe has not.
#if defined(_WIN32)
    struct _stat64 status;
    // The query goes to the open handle, not the path, so it describes the very file that will be
    // read.
    const bool regular =
        _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status;
    const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
    // st_size is looked at only when regular is true, that is, once the status call has filled the
    // structure.
    if (!regular || status.st_size < 0) {
        // file_ is not set yet, so the destructor would not close this handle.
        std::fclose(file);
        return;
    }
    file_ = file;
    size_ = static_cast<uint64_t>(status.st_size);
}

InputFileHandle::~InputFileHandle() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool InputFileHandle::Seek(uint64_t offset) {
    // The seek calls take a signed offset; a larger value would turn negative in the cast.
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
#if defined(_WIN32)
    return _fseeki64(file_, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool InputFileHandle::ReadExactly(void* buffer, std::size_t count) {
    // With an item size of 1, fread returns a byte count, so a short read shows as a mismatch.
    return std::fread(buffer, 1, count, file_) == count;
}

uint64_t InputFileHandle::Tell() {
#if defined(_WIN32)
    const int64_t offset = _ftelli64(file_);
#else
    const int64_t offset = ftello(file_);
#endif
    // A failed query gives 0, the same value as the start of the file.
    return offset < 0 ? 0 : static_cast<uint64_t>(offset);
}

}  // namespace zok_platform

namespace {

enum class FileKind { kUnknown, kExr, kRgbe, kPfm };

FileKind KindOfFile(const unsigned char* head, std::size_t count) {
    static constexpr unsigned char kExrMagic[4] = {0x76, 0x2f, 0x31, 0x01};
    // The length test comes first, so a short file never matches on the zeros that pad head: a
    // 2-byte file "PF" can match only the two-byte prefixes.
    const auto startsWith = [&](const void* prefix, std::size_t length) {
        return count >= length && std::memcmp(head, prefix, length) == 0;
    };
    if (startsWith(kExrMagic, sizeof kExrMagic)) {
        return FileKind::kExr;
    }
    if (startsWith("#?RADIANCE", 10) || startsWith("#?RGBE", 6)) {
        return FileKind::kRgbe;
    }
    if (startsWith("PF", 2) || startsWith("Pf", 2)) {
        return FileKind::kPfm;
    }
    return FileKind::kUnknown;
}

// Returning closes the file on every path, through the destructor of the handle.
bool ReadImageFile(const char* path, zok_platform::DecodedImage& image) {
    zok_platform::InputFileHandle file(path);
    if (!file.IsOpen()) {
        return false;
    }
    // Ten bytes are enough for the longest prefix tested, "#?RADIANCE".
    unsigned char head[10] = {};
    const std::size_t headBytes = std::fread(head, 1, sizeof head, file.get());
    // ReadPfm reads its header from the current position, so without this rewind it would start at
    // byte 10.
    if (!file.Seek(0)) {
        return false;
    }
    switch (KindOfFile(head, headBytes)) {
        case FileKind::kExr:
            return zok_platform::ReadExr(file, path, image);
        case FileKind::kRgbe:
            return zok_platform::ReadRgbe(file, image);
        case FileKind::kPfm:
            return zok_platform::ReadPfm(file, image);
        case FileKind::kUnknown:
            break;
    }
    return false;
}

}  // namespace

ZOKPixelImage* ZOKPixelImage::CreateFromFile(const ZOKString& path, ZOKReadOnlyState state,
                                             int32_t flags) {
    // Files are only ever read, whichever way the caller means to open them.
    if (flags != 0 || (state != ZOKReadOnly && state != ZOKReadWriteState)) {
        return nullptr;
    }
    if (path.GetLength() == 0) {
        return nullptr;
    }
    try {
        zok_platform::DecodedImage decoded;
        if (!ReadImageFile(path.GetBuffer(), decoded)) {
            return nullptr;
        }
        const int32_t channels = decoded.format == kFormatRGBAFloat ? 4 : 3;
        // The buffer must match the claimed shape exactly: 4 x 2 pixels in three channels need 24
        // floats. An empty buffer fails here too, since its size is 0.
        if ((decoded.format != kFormatRGBFloat && decoded.format != kFormatRGBAFloat) ||
            decoded.pixels.size() !=
                zok_platform::PixelFloatCount(decoded.width, decoded.height, channels)) {
            return nullptr;
        }
        // Until release() the buffer still belongs to decoded, which frees it if the allocation
        // gives null. After release() its destructor finds a null pointer and leaves the image's
        // pixels alone.
        ZOKPixelImage* image = new (std::nothrow)
            ZOKPixelImage(decoded.width, decoded.height, decoded.format, decoded.pixels.data());
        if (image != nullptr) {
            decoded.pixels.release();
        }
        return image;
    } catch (...) {
        // The readers catch what their libraries throw; this keeps anything else, such as a
        // failed allocation, from crossing into the host.
        return nullptr;
    }
}

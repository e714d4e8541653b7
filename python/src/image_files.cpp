/*
 * Loads and writes image files for Python, translating path arguments on the way in and failures
 * on the way out. A path is held in two forms, bytes for the file calls and text for messages.
 * File work runs without the GIL, so a failure there is stored as a string and flags and raised
 * once the GIL is back. The exception type tells the caller what went wrong: OSError for the file
 * system, ValueError for the content or arguments, MemoryError for lack of memory.
 */
#include "image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "files/image_outputs.h"
#include "files/output_files.h"
#include "files/run_errors.h"

namespace hdri_lights_python {

namespace {

// Python reads the global errno, which calls in between may have changed, so it is set again from
// the argument. OSError picks its subclass from the number: ENOENT raises FileNotFoundError and
// EISDIR raises IsADirectoryError. Needs the GIL.
[[noreturn]] void ThrowErrno(int error, const FilePath& path) {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.text.ptr());
    throw py::error_already_set();
}

std::string Text(const FilePath& path) {
    return py::str(path.text).cast<std::string>();
}

// The library only says whether an image came back; a missing file or a folder is worth
// telling apart from a damaged file, in the exception Python programs catch for it.
void CheckReadable(const FilePath& path) {
    // Opening the file, rather than only asking for its status, also finds a missing read
    // permission.
    const int file = ::open(path.bytes.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        ThrowErrno(errno, path);
    }
    struct stat status {};
    // Opening a folder read-only succeeds, so it takes a second test. The answer is kept in a
    // variable so that the descriptor is closed before anything is thrown.
    const bool directory = ::fstat(file, &status) == 0 && S_ISDIR(status.st_mode);
    ::close(file);
    if (directory) {
        ThrowErrno(EISDIR, path);
    }
}

}  // namespace

FilePath ReadPathArgument(py::handle path, const std::string& what) {
    const py::module_ os = py::module_::import("os");
    if (!py::isinstance<py::str>(path) && !py::isinstance<py::bytes>(path) &&
        !py::isinstance(path, os.attr("PathLike"))) {
        throw py::type_error(
            what + ": expected a path (str or os.PathLike), got " +
            py::str(py::type::handle_of(path).attr("__name__")).cast<std::string>());
    }
    FilePath file;
    file.text = os.attr("fsdecode")(path);
    file.bytes = os.attr("fsencode")(path).cast<std::string>();
    // c_str() ends at the first null byte, so "a.exr\0b" would quietly open "a.exr".
    if (file.bytes.find('\0') != std::string::npos) {
        throw py::value_error(what + ": embedded null byte in the path");
    }
    return file;
}

hdri_lights::SourceImage LoadImageFile(const FilePath& path) {
    CheckReadable(path);
    std::string failure;
    // Remembers which handler ran, since the message alone cannot tell MemoryError from ValueError
    // after the block.
    bool outOfMemory = false;
    hdri_lights::SourceImage source;
    {
        py::gil_scoped_release unlocked;
        try {
            source = hdri_lights::LoadSourceImage(path.bytes);
        } catch (const hdri_lights::NotEnoughMemory& error) {
            failure = error.what();
            outOfMemory = true;
        } catch (const std::runtime_error& error) {  // the tool's usage and run errors
            failure = error.what();
        }
    }
    if (!failure.empty()) {
        // The tool names the path as the file system has it; Python names it as text.
        const std::string prefix = path.bytes + ": ";
        // Searching backwards from position 0 can match only at the start, so a path that appears
        // later in the message is left alone.
        if (failure.rfind(prefix, 0) == 0) {
            failure = Text(path) + ": " + failure.substr(prefix.size());
        }
        if (outOfMemory) {
            PyErr_SetString(PyExc_MemoryError, failure.c_str());
            throw py::error_already_set();
        }
        throw py::value_error(failure);
    }
    return source;
}

void WriteImageFile(const FilePath& path, const py::array& array,
                    const std::optional<std::string>& pixelType,
                    const std::optional<std::string>& compression) {
    const std::optional<hdri_lights::ProcessedFormat> format =
        hdri_lights::ProcessedFormatOf(path.bytes);
    if (!format) {
        throw py::value_error(Text(path) +
                              ": cannot tell the image format (expected a name ending in .exr, "
                              ".hdr or .pfm)");
    }
    hdri_lights::ImageOutputFormat how;
    try {
        // Both values are read before the format is compared, so a misspelt compression is
        // reported as such even for a .hdr file.
        if (pixelType) {
            how.half = hdri_lights::ReadHalfPixels("pixel_type", *pixelType);
        }
        if (compression) {
            how.compression = hdri_lights::ReadCompression("compression", *compression);
        }
    } catch (const hdri_lights::UsageError& error) {
        throw py::value_error(error.what());
    }
    // These options are refused for other formats rather than ignored. When both are given, the
    // message names pixel_type.
    if (*format != hdri_lights::ProcessedFormat::Exr && (pixelType || compression)) {
        throw py::value_error(std::string(pixelType ? "pixel_type" : "compression") + ": " +
                              Text(path) + " is not an OpenEXR file (.exr), which alone has one");
    }
    // A bare name such as "out.exr" has an empty parent, meaning the current folder, and skips the
    // test. The error_code overload does not throw, so a folder that cannot be examined is
    // reported as missing too.
    const std::filesystem::path folder = std::filesystem::path(path.bytes).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        ThrowErrno(ENOENT, path);
    }
    // Made while the GIL is held and declared outside the block below, so its reference to the
    // array is also dropped with the GIL held. It keeps the pixels alive during the write.
    const ImageHandle image = ImageOverArray(array);
    std::string failure;
    // Separates the two steps below: a failed check concerns the pixel values and becomes
    // ValueError, a failed write becomes OSError.
    bool outOfRange = false;
    {
        py::gil_scoped_release unlocked;
        try {
            hdri_lights::CheckProcessedImage(path.bytes, *image.get(), *format, how,
                                             "pixel_type='float'");
        } catch (const hdri_lights::RunError& error) {
            failure = error.what();
            outOfRange = true;
        }
        // After a failed check the write is skipped, so a refused image does not reach the file.
        if (!outOfRange) {
            try {
                hdri_lights::WriteProcessedImage(path.bytes, *image.get(), *format, how, {}, {});
            } catch (const hdri_lights::RunError& error) {
                failure = error.what();
            }
        }
    }
    if (!failure.empty()) {
        const std::string prefix = path.bytes + ": ";
        if (failure.rfind(prefix, 0) == 0) {
            failure = Text(path) + ": " + failure.substr(prefix.size());
        }
        if (outOfRange) {
            throw py::value_error(failure);
        }
        PyErr_SetString(PyExc_OSError, failure.c_str());
        throw py::error_already_set();
    }
}

}  // namespace hdri_lights_python

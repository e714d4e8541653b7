// Image files from Python: paths as Python gives them, failures as Python's exceptions.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "files/source_image.h"
#include "image_arrays.h"

namespace hdri_lights_python {

/// A path argument: `str`, `bytes` or `os.PathLike`.
struct FilePath {
    /// The bytes the file system sees, and the tool's JSON writes as the source.
    std::string bytes;
    /// The path as text (os.fspath of the argument), for messages and exceptions.
    py::object text;
};

/// Reads a path argument; TypeError for anything else.
FilePath ReadPathArgument(py::handle path, const std::string& what);

/// The image at `path` and what the file says of it, read as the tool reads its inputs, with
/// the GIL released. FileNotFoundError (or another OSError) naming the path when it cannot be
/// opened, ValueError with the tool's reason when it is not an image the library reads.
hdri_lights::SourceImage LoadImageFile(const FilePath& path);

/// Writes `array` (as ImageArrayFrom takes it) to `path` with the GIL released, in the format
/// the name's extension gives (.exr, .hdr, .pfm), atomically; an OpenEXR file as the tool
/// writes it, with `pixelType` ("float", the default, or "half") and `compression` ("zip",
/// the default, "none", "piz", "dwaa", "dwab"). ValueError for another extension, a pixel type
/// or compression it does not know or for a file that is not OpenEXR, or a value beyond
/// half's range; FileNotFoundError when the folder does not exist, OSError when writing fails.
void WriteImageFile(const FilePath& path, const py::array& array,
                    const std::optional<std::string>& pixelType,
                    const std::optional<std::string>& compression);

}  // namespace hdri_lights_python

// The hdri_lights._core extension: the component's extraction for Python programs. Its classes
// are bound in py_light.cpp and py_extraction.cpp; the functions here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include <ImfThreading.h>

#include "bindings.h"
#include "catalogue.h"
#include "extraction.h"
#include "extraction_settings.h"
#include "image_arrays.h"
#include "image_files.h"
#include "platform/ZOKPixelImage.h"
#include "workflow/extraction_settings.h"

namespace hdri_lights_python {

namespace {

constexpr const char* kReadDoc = R"doc(read(path) -> numpy.ndarray

Reads an OpenEXR, Radiance HDR (.hdr, .pic) or PFM file, told apart by its first bytes.

Returns a float32 array of shape (height, width, channels): 3 channels (RGB) or 4 (RGBA),
row 0 the top row. The array owns the pixels the library read; nothing is copied.

Raises FileNotFoundError (or another OSError) naming the path when the file cannot be
opened, ValueError when it is not an image the library reads, TypeError when path is not a
str or os.PathLike.)doc";

constexpr const char* kWriteDoc =
    R"doc(write(path, array, *, pixel_type=None, compression=None) -> None

Writes an image to path, in the format the name's extension gives: .exr (OpenEXR, as
`hdri-lights extract --output` writes it), .hdr (Radiance RGBE) or .pfm. The file is written
under a temporary name beside path and renamed into place, so a failed write leaves no
partial file and an existing file intact.

array: float array of shape (height, width, 3 or 4). A C-contiguous float32 array is written
in place; any other float array is converted first.
pixel_type: OpenEXR only: "float" (default, exact) or "half" (each value rounded once; a
finite value beyond 65504 is refused rather than written as infinity).
compression: OpenEXR only: "zip" (default), "none", "piz", or the lossy "dwaa" or "dwab".

Raises ValueError for another extension, an array that is not an image, a pixel type or
compression it does not know or for a file that is not OpenEXR, or a value beyond half's
range; TypeError for an array that is not of floats, FileNotFoundError when the folder does
not exist, OSError when the write fails.)doc";

constexpr const char* kSetThreadsDoc = R"doc(set_threads(count) -> None

The threads OpenEXR decodes and encodes files on and the image library copies and resizes large
images on, for the whole process, as the tool's --threads sets them. 1 (the default) keeps
that work on the calling thread. The results are the same whatever the count; the extraction
itself always runs on the caller's thread.)doc";

constexpr const char* kSetSpareBuffersDoc = R"doc(set_spare_buffers(per_size, total_bytes) -> None

How many freed image buffers of each size (2 MiB or more) the image library keeps for the next
image of that size, and how many bytes of them in all. A kept buffer saves the page faults of
fresh memory on every later extraction of the same size. The default keeps one of each size,
at most 2 GiB in all; set_spare_buffers(0, 0) keeps none. Setting the limits gives back every
buffer held now.)doc";

// The head ends with a blank line and the tail opens with a newline, so the settings that
// ExtractDoc writes between them stand as an indented block of their own.
constexpr const char* kExtractHead = R"doc(extract(source, **settings) -> Extraction

Extracts the lights of one equirectangular HDRI, exactly as `hdri-lights extract` does.

source: a numpy array of shape (height, width, 3 or 4), or a path (str or os.PathLike) of
an OpenEXR, Radiance HDR or PFM file. A C-contiguous float32 array is read in place, without
a copy (keep it unchanged until the call returns); any other float array is converted once.
The source is never changed.

settings: the tool's long options, with '-' written '_'; each defaults to the tool's default,
and None means the default too. Values are read and checked as the tool reads and checks
them (ValueError with the tool's message, naming the keyword); suspicious values give a
UserWarning. Flags take True or False, numbers an int or a float (rounded once from its
shortest decimal to single precision, as the tool rounds what is typed: threshold=1.4 is
--threshold 1.4), rotate a text or a list of texts, orientation twelve numbers.

)doc";

constexpr const char* kExtractTail = R"doc(
Returns an Extraction. The GIL is released while the file is read and the lights are
extracted, so threads can extract different images at once.

Raises TypeError for a source that is neither an array of floats nor a path, an unknown
keyword or a value of the wrong type; ValueError for a source that is not an image (2-D,
1, 2 or 5 channels, empty), an unreadable file or a setting the tool refuses;
FileNotFoundError naming a missing file; RuntimeError with the reason when the extraction
itself fails (an image more than 32767 pixels on a side, a result that is not finite).)doc";

// The settings part of extract's docstring, from the settings table itself.
std::string ExtractDoc() {
    // Each row of the table becomes one entry, so a setting added there appears in help(extract)
    // without a change here. Python keywords cannot hold a hyphen, so a name such as min-share is
    // shown as min_share.
    std::string doc = kExtractHead;
    for (const zok_workflow::SettingInfo& info : zok_workflow::ExtractionSettingTable()) {
        std::string keyword(info.name);
        std::replace(keyword.begin(), keyword.end(), '-', '_');
        // The kind is tested before the default text, so a flag shows False whatever its text is.
        // For other kinds an empty default text means there is no fixed value to print, and the
        // entry shows None, which extract takes as the default.
        std::string value = info.kind == zok_workflow::SettingKind::Flag ? "False"
                            : info.defaultText.empty()                   ? "None"
                                                       : std::string(info.defaultText);
        // A mode is passed as text, so its default is shown as a quoted Python string. The quotes
        // go on after the choice above, so a mode needs a default text in the table: an empty one
        // would read as the string "None".
        if (info.kind == zok_workflow::SettingKind::Mode) {
            value = "\"" + value + "\"";
        }
        doc += "    " + keyword + "=" + value + "  (" + WithKeywords(std::string(info.range)) +
               ")\n        " + WithKeywords(std::string(info.help)) + "\n";
    }
    return doc + kExtractTail;
}

}  // namespace

}  // namespace hdri_lights_python

// The name given here must match the name of the compiled module, because Python looks for the
// init function PyInit__core when it imports _core.
PYBIND11_MODULE(_core, module) {
    namespace py = pybind11;
    using hdri_lights_python::Extraction;
    module.doc() = "The compiled part of hdri_lights; use the hdri_lights package.";
    // The docstrings open with their own signatures, written for people.
    py::options options;
    // The setting is global to pybind11 and lasts until `options` is destroyed at the end of this
    // function. It must therefore come before the first binding call, and it also covers the
    // classes and functions that other source files add through `module`.
    options.disable_function_signatures();

    // Both classes have to be registered before Python can receive one: extract returns an
    // Extraction, whose lights are Light objects, and pybind11 raises TypeError when it converts
    // an unregistered type.
    hdri_lights_python::BindLight(module);
    hdri_lights_python::BindExtraction(module);
    module.def(
        "read",
        [](py::handle path) {
            // The argument arrives as a plain handle, so ReadPathArgument decides which types
            // count as a path and what the error says, not pybind11's own conversion.
            const hdri_lights_python::FilePath file =
                hdri_lights_python::ReadPathArgument(path, "path");
            const hdri_lights::SourceImage source = hdri_lights_python::LoadImageFile(file);
            // `source` is destroyed when the lambda returns, so the array has to keep the image
            // alive by itself. Returning a view that relied on `source` would leave Python reading
            // freed pixels.
            return hdri_lights_python::ArrayOverImage(*source.image.get());
        },
        py::arg("path"), hdri_lights_python::kReadDoc);
    module.def(
        "write",
        [](py::handle path, py::handle array, const std::optional<std::string>& pixelType,
           const std::optional<std::string>& compression) {
            // The path is read in a statement of its own before the array is looked at, so when
            // both arguments are wrong the error is the one about the path.
            const hdri_lights_python::FilePath file =
                hdri_lights_python::ReadPathArgument(path, "path");
            // The array from ImageArrayFrom, perhaps a converted copy, is a temporary that lives
            // until the whole call ends. It therefore outlasts the writing, which runs with the
            // GIL released. A None for either option arrives as an empty optional.
            hdri_lights_python::WriteImageFile(
                file, hdri_lights_python::ImageArrayFrom(array, "array"), pixelType, compression);
        },
        py::arg("path"), py::arg("array"), py::kw_only(), py::arg("pixel_type") = py::none(),
        py::arg("compression") = py::none(), hdri_lights_python::kWriteDoc);
    // Built from the settings table when the module is first initialised, and static so that the
    // pointer from c_str() stays valid.
    static const std::string extractDoc = hdri_lights_python::ExtractDoc();
    module.def(
        "extract",
        [](py::handle source, const py::args& more, const py::kwargs& settings) {
            // Extra positional arguments are collected only to be refused with a message that
            // shows the right form. The count adds one for `source`: extract(image, 3) leaves one
            // item in `more` and reports that 2 were given.
            if (!more.empty()) {
                throw py::type_error(
                    "extract() takes the image as its only positional argument (" +
                    std::to_string(more.size() + 1) +
                    " were given); the settings are keywords, as in extract(image, lights=3)");
            }
            // The keywords are converted before Run is entered, so an unknown or badly typed
            // setting fails before an image file is opened.
            return Extraction::Run(source,
                                   hdri_lights_python::SettingsFromKeywords(settings, "extract()"));
        },
        py::arg("source"), extractDoc.c_str());
    module.def(
        "set_threads",
        [](int count) {
            // Checked before either setter is called, so a refused count leaves both libraries as
            // they were. Both ends are allowed: 1 and 1024 pass, 0 and 1025 raise ValueError.
            if (count < 1 || count > 1024) {
                throw py::value_error("set_threads: count must be between 1 and 1024, got " +
                                      std::to_string(count));
            }
            // OpenEXR counts worker threads, and 0 means that it works on the calling thread, so 1
            // is passed on as 0 while 8 stays 8. The image library takes the count unchanged.
            Imf::setGlobalThreadCount(count > 1 ? count : 0);
            ZOKPixelImage::SetThreadCount(count);
        },
        py::arg("count"), hdri_lights_python::kSetThreadsDoc);
    // Reads the image library's count and not OpenEXR's, which would be 0 after set_threads(1).
    module.def(
        "threads", [] { return ZOKPixelImage::GetThreadCount(); },
        "The thread count set_threads last set (1 before any call).");
    module.def(
        "set_spare_buffers",
        [](int perSize, std::size_t totalBytes) {
            // Only per_size needs a test for negative values: total_bytes is unsigned, so pybind11
            // refuses a negative number with a TypeError before this body runs.
            if (perSize < 0) {
                throw py::value_error("set_spare_buffers: per_size must be at least 0, got " +
                                      std::to_string(perSize));
            }
            ZOKPixelImage::SetSpareBufferLimits(perSize, totalBytes);
        },
        py::arg("per_size"), py::arg("total_bytes"), hdri_lights_python::kSetSpareBuffersDoc);
    hdri_lights_python::AddCatalogueFunctions(module);
}

/*
 * Runs one extraction on a numpy array or an image file and keeps the results for Python to read.
 * Run brings either source to an image in the component's layout, extracts without the GIL, then
 * wraps the processed pixels as an array. The instance is kept in the result because PixelColors
 * asks it later, while lights and ToJson read only the stored outcome. Errors of the workflow are
 * rethrown with option names spelled as Python keywords.
 */
#include "extraction.h"

#include "files/source_image.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "extraction_settings.h"
#include "files/lights_json.h"
#include "files/run_errors.h"
#include "files/source_image.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights_python {

namespace {

// Answers without raising, so that Run can name both accepted kinds of source in its own error.
bool IsPath(py::handle source) {
    return py::isinstance<py::str>(source) || py::isinstance<py::bytes>(source) ||
           py::isinstance(source, py::module_::import("os").attr("PathLike"));
}

constexpr int64_t kLargestSide = kZOKVisHDRILightMaxImageSide;

// Saturates instead of wrapping. A column of 4294967296 becomes 2147483647, still far to the
// right, where a plain cast would make it 0, the leftmost column.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

Extraction Extraction::Run(py::handle source, const zok_workflow::ExtractionSettings& settings) {
    Extraction extraction;
    extraction.settings_ = settings;
    ImageHandle image;
    zok_workflow::RunOptions options;
    options.name = "source array";
    if (py::isinstance<py::array>(source)) {
        const py::array array = CheckedImageArray(source, "source");
        // The component refuses such an image; refused here in its words before a conversion
        // that may need more memory than the caller has.
        if (array.shape(0) > kLargestSide || array.shape(1) > kLargestSide) {
            // Shape is (rows, columns), so the second dimension comes first to print width x
            // height.
            throw std::runtime_error(options.name + ": extraction failed: the image is " +
                                     std::to_string(array.shape(1)) + " x " +
                                     std::to_string(array.shape(0)) + " pixels, more than " +
                                     std::to_string(kLargestSide) + " on a side");
        }
        // The run's memory is checked before the conversion and the extraction allocate it.
        try {
            hdri_lights::RequireMemoryFor(options.name, static_cast<uint64_t>(array.shape(0)) *
                                                            static_cast<uint64_t>(array.shape(1)));
        } catch (const hdri_lights::NotEnoughMemory& error) {
            PyErr_SetString(PyExc_MemoryError, error.what());
            throw py::error_already_set();
        }
        // This is the caller's own array if its layout fits, else the float32 copy, so source()
        // returns the pixels the extraction really read.
        extraction.source_ = InImageLayout(array);
        image = ImageOverArray(extraction.source_);
    } else if (IsPath(source)) {
        const FilePath file = ReadPathArgument(source, "source");
        hdri_lights::SourceImage loaded = LoadImageFile(file);
        image = std::move(loaded.image);
        // +inf stands for anything beyond the stored type's range (65504 for half floats).
        options.largestFinite = loaded.facts.largestFinite;
        // The array takes its own reference to the image, so the pixels outlive the local handle.
        extraction.source_ = ArrayOverImage(*image.get());
        extraction.path_ = file.text;
        extraction.pathBytes_ = file.bytes;
        options.name = py::str(file.text).cast<std::string>();
    } else {
        throw py::type_error(
            "source: expected a numpy array or a path (str or os.PathLike), got " +
            py::str(py::type::handle_of(source).attr("__name__")).cast<std::string>());
    }

    try {
        // The release ends with the try block. Handlers and the array and warning calls below
        // therefore hold the GIL again.
        py::gil_scoped_release unlocked;
        extraction.instance_ = zok_workflow::CreateInstance();
        extraction.outcome_ =
            zok_workflow::RunExtraction(*extraction.instance_, *image.get(), settings, options);
    } catch (const zok_workflow::SettingError& error) {
        throw py::value_error(WithKeywords(error.what()));
    } catch (const zok_workflow::ExtractionError& error) {
        throw std::runtime_error(WithKeywords(error.what()));
    }
    // The array must take its reference before the outcome's handle is cleared on the next line;
    // the other way round there would be no image left to wrap.
    extraction.processed_ = ArrayOverImage(*extraction.outcome_.processed.get());
    extraction.outcome_.processed = ImageHandle();
    // This may throw when Python turns warnings into errors, and the finished extraction is then
    // discarded.
    IssueWarnings(zok_workflow::WarningTexts(extraction.outcome_.facts.warnings));
    return extraction;
}

std::vector<Light> Extraction::lights() const {
    std::vector<Light> lights;
    lights.reserve(outcome_.lights.size());
    for (std::size_t i = 0; i < outcome_.lights.size(); ++i) {
        // Lights, quantities and ranks are matched by index. A list shorter than the lights makes
        // at() throw instead of reading past its end.
        lights.push_back({outcome_.lights[i], outcome_.quantities.at(i), outcome_.ranks.at(i)});
    }
    return lights;
}

std::array<ZOKVisColorf, 2> Extraction::PixelColors(int64_t x, int64_t y) {
    std::array<ZOKVisColorf, 2> colours{};
    instance_->GetPixelColors(ClampToInt32(x), ClampToInt32(y), colours[0], colours[1]);
    return colours;
}

std::string Extraction::ToJson(const std::optional<std::string>& source) const {
    // Only a missing source falls back to the path; an empty string passed by the caller is
    // written as it is.
    return hdri_lights::ExtractionJson(source ? *source : pathBytes_, outcome_, settings_);
}

}  // namespace hdri_lights_python

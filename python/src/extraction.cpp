#include "extraction.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "tools/hdri-lights/lights_json.h"

namespace hdri_lights_python {

namespace {

bool IsPath(py::handle source) {
    return py::isinstance<py::str>(source) || py::isinstance<py::bytes>(source) ||
           py::isinstance(source, py::module_::import("os").attr("PathLike"));
}

constexpr int64_t kLargestSide = kZOKVisHDRILightMaxImageSide;

// The tool's words for a failed extraction, which say why when the size is the reason.
std::string ExtractionFailure(const std::string& name, int64_t width, int64_t height) {
    if (width > kLargestSide || height > kLargestSide) {
        return name + ": extraction failed: the image is " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels, more than " + std::to_string(kLargestSide) +
               " on a side";
    }
    return name + ": extraction failed";
}

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

Extraction Extraction::Run(py::handle source, const ZOKVisHDRILightParameters& parameters) {
    Extraction extraction;
    ImageHandle image;
    std::string name = "source array";
    if (py::isinstance<py::array>(source)) {
        const py::array array = CheckedImageArray(source, "source");
        // Refused before a conversion that may need more memory than the caller has.
        if (array.shape(0) > kLargestSide || array.shape(1) > kLargestSide) {
            throw std::runtime_error(ExtractionFailure(name, array.shape(1), array.shape(0)));
        }
        extraction.source_ = InImageLayout(array);
        image = ImageOverArray(extraction.source_);
    } else if (IsPath(source)) {
        const FilePath file = ReadPathArgument(source, "source");
        image = LoadImageFile(file);
        extraction.source_ = ArrayOverImage(*image.get());
        extraction.path_ = file.text;
        extraction.pathBytes_ = file.bytes;
        name = py::str(file.text).cast<std::string>();
    } else {
        throw py::type_error(
            "source: expected a numpy array or a path (str or os.PathLike), got " +
            py::str(py::type::handle_of(source).attr("__name__")).cast<std::string>());
    }
    image->GetSize(extraction.width_, extraction.height_);

    extraction.instance_.reset(ZOKIVisHDRILightProcessing::CreateInstance());
    if (!extraction.instance_) {
        throw std::bad_alloc();
    }
    ZOKVisHDRILightParameters run = parameters;
    run.image = image.get();
    run.imagePath = "";
    run.outputPath = "";
    int32_t code = 0;
    {
        py::gil_scoped_release unlocked;
        code = extraction.instance_->ExtractLights(run, extraction.result_);
        if (code == 0 && extraction.result_.processedImage != nullptr) {
            extraction.quantities_ = zok::scene::LightQuantitiesOf(
                *extraction.instance_, *image.get(), extraction.result_, run);
        }
    }
    const ImageHandle processed(std::exchange(extraction.result_.processedImage, nullptr));
    if (code != 0 || !processed) {
        throw std::runtime_error(ExtractionFailure(name, extraction.width_, extraction.height_));
    }
    extraction.processed_ = ArrayOverImage(*processed.get());
    return extraction;
}

std::vector<Light> Extraction::lights() const {
    std::vector<Light> lights;
    lights.reserve(result_.lights.size());
    for (std::size_t i = 0; i < result_.lights.size(); ++i) {
        lights.push_back({result_.lights[i], quantities_.at(i)});
    }
    return lights;
}

std::array<ZOKVisColorf, 2> Extraction::PixelColors(int64_t x, int64_t y) {
    std::array<ZOKVisColorf, 2> colours{};
    instance_->GetPixelColors(ClampToInt32(x), ClampToInt32(y), colours[0], colours[1]);
    return colours;
}

std::string Extraction::ToJson(const std::optional<std::string>& source) const {
    return hdri_lights::FormatLightsJson(source ? *source : pathBytes_, width_, height_, result_,
                                         quantities_);
}

}  // namespace hdri_lights_python

/*
 * Shares pixels between numpy and the component, with a reference count on each side deciding how
 * long the memory lives. Going in, an array is checked, converted if its layout differs, and
 * wrapped as an image that holds the array. Going out, an image is wrapped as an array whose base
 * object holds the image. ImageOverArray repeats none of the checks, so the array must have gone
 * through them before.
 */
#include "image_arrays.h"

#include <cstddef>

namespace hdri_lights_python {

namespace {

std::string ShapeText(const py::array& array) {
    return py::str(py::tuple(array.attr("shape"))).cast<std::string>();
}

// Alignment needs its own test because check_ does not cover it: a float32 view that starts at an
// odd byte of a buffer can be native and contiguous yet misaligned.
bool HasImageLayout(const py::array& array) {
    // check_ asks numpy whether the dtype is native float32 and the array C-contiguous.
    return py::array_t<float, py::array::c_style>::check_(array) &&
           (array.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
}

void ReleaseArray(void* array) {
    // The last reference to an image can go on any thread, with or without the GIL.
    py::gil_scoped_acquire gil;
    // Gives back the reference that ImageOverArray took.
    Py_DECREF(static_cast<PyObject*>(array));
}

// Called when the capsule made in ArrayOverImage is destroyed; gives back the reference taken
// there.
void ReleaseImage(void* image) {
    static_cast<ZOKPixelImage*>(image)->Release();
}

}  // namespace

py::array CheckedImageArray(py::handle source, const std::string& what) {
    if (!py::isinstance<py::array>(source)) {
        throw py::type_error(
            what + ": expected a numpy array, got " +
            py::str(py::type::handle_of(source).attr("__name__")).cast<std::string>());
    }
    py::array array = py::reinterpret_borrow<py::array>(source);
    // Kind 'f' covers floats of every width and byte order, which InImageLayout can convert.
    // Integers are refused, as nothing here says how to scale them.
    if (array.dtype().kind() != 'f') {
        throw py::type_error(what + ": expected an array of floats, got dtype " +
                             py::str(array.dtype()).cast<std::string>());
    }
    if (array.ndim() != 3) {
        throw py::value_error(what +
                              ": expected an array of shape (height, width, channels), got shape " +
                              ShapeText(array));
    }
    // The third dimension may be read only now that the array is known to have three.
    const py::ssize_t channels = array.shape(2);
    if (channels != 3 && channels != 4) {
        throw py::value_error(what + ": expected 3 or 4 channels (RGB or RGBA), got " +
                              std::to_string(channels) + " (shape " + ShapeText(array) + ")");
    }
    if (array.shape(0) == 0 || array.shape(1) == 0) {
        throw py::value_error(what + ": the image is empty (shape " + ShapeText(array) + ")");
    }
    return array;
}

// When the layout already fits, the result is the caller's own array, so later writes to it show
// in the image. A conversion rounds to single precision, and a float64 beyond its range, such as
// 1e39, becomes infinite.
py::array InImageLayout(const py::array& array) {
    if (HasImageLayout(array)) {
        return array;
    }
    // astype always makes a new array, which is aligned, native and C-ordered.
    return array.attr("astype")("=f4", "C");
}

py::array ImageArrayFrom(py::handle source, const std::string& what) {
    return InImageLayout(CheckedImageArray(source, what));
}

ImageHandle ImageOverArray(const py::array& array) {
    const int32_t format =
        array.shape(2) == 4 ? ZOKPixelImage::kFormatRGBAFloat : ZOKPixelImage::kFormatRGBFloat;
    // The component only reads a source image, so a read-only array serves as well.
    float* pixels = static_cast<float*>(const_cast<void*>(array.data()));
    PyObject* owner = array.ptr();
    ImageHandle image(ZOKPixelImage::CreateOverExternalPixels(
        static_cast<int32_t>(array.shape(1)), static_cast<int32_t>(array.shape(0)), format, pixels,
        &ReleaseArray, owner));
    if (!image) {
        throw std::bad_alloc();
    }
    // Taken only once the image exists. On the failure above no image would ever call
    // ReleaseArray, and an earlier increment would keep the array alive for good.
    Py_INCREF(owner);
    return image;
}

py::array ArrayOverImage(ZOKPixelImage& image) {
    int32_t width = 0;
    int32_t height = 0;
    image.GetSize(width, height);
    const auto channels = static_cast<py::ssize_t>(image.GetChannelCount());
    const auto item = static_cast<py::ssize_t>(sizeof(float));
    // This reference belongs to the capsule, separate from any the caller holds.
    image.AddReference();
    py::capsule owner(&image, &ReleaseImage);
    // Strides are in bytes: an RGB image 4 pixels wide has 4 * 3 * 4 = 48 per row, 12 per pixel
    // and 4 per channel. Passing `owner` as the base makes numpy refer to the pixels instead of
    // copying them.
    return py::array(py::dtype::of<float>(), {py::ssize_t{height}, py::ssize_t{width}, channels},
                     {width * channels * item, channels * item, item}, image.GetPixelData(), owner);
}

}  // namespace hdri_lights_python

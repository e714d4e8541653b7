// numpy arrays and the component's images, without copying pixels either way.
//
// An array of shape (height, width, channels) with 3 or 4 channels is an RGB or RGBA image
// row by row from the top: exactly the component's layout when its dtype is float32 and it is
// C-contiguous, aligned and in native byte order. Such an array is used in place; any other
// float array is converted once. An image going to Python (a file read, the processed copy)
// becomes an array over the image's own pixels that holds a reference to the image.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "platform/ZOKPixelImageRef.h"

namespace hdri_lights_python {

namespace py = pybind11;

using ImageHandle = ZOKPixelImageRef;

/// `source` as an array, checked to be an image: TypeError for anything but an array of
/// floats, ValueError for a shape that is not an image (`what` names the argument).
py::array CheckedImageArray(py::handle source, const std::string& what);

/// A checked image array as the component reads it in place: itself when it already has the
/// layout, else a float32 copy.
py::array InImageLayout(const py::array& array);

/// Both of the above.
py::array ImageArrayFrom(py::handle source, const std::string& what);

/// An image over the pixels of `array`, which must come from ImageArrayFrom. The image keeps
/// the array alive until its last reference is released. Needs the GIL.
ImageHandle ImageOverArray(const py::array& array);

/// An array over the pixels of `image` that holds a reference of its own to it until the
/// array goes. Needs the GIL.
py::array ArrayOverImage(ZOKPixelImage& image);

}  // namespace hdri_lights_python

// The keyword settings of an extraction, read exactly as the tool reads its options.
//
// A keyword is the tool's long option name with '-' as '_' (`threshold`, `dome_height`,
// `no_blur`). Its value becomes the option's text, and the tool's own reading turns the
// texts into the parameters, with the tool's defaults, checks and messages:
// - a flag (`no_blur`) takes True or False;
// - a number takes an int, or a float written as its shortest round-trip decimal (repr),
//   so that a float option is rounded once from that decimal to single precision, as the
//   tool rounds what a user types;
// - text (`mode="blackout"`, `lights="all"`, `rotate="z:30"`) is taken as it stands;
// - a list or tuple gives a repeatable option (`rotate`) once per item, and any other
//   option its items joined by commas (`orientation`, twelve numbers);
// - None leaves the option at its default.
#pragma once

#include <pybind11/pybind11.h>

#include "interface/ZOKIVisHDRILightProcessing.h"

namespace hdri_lights_python {

namespace py = pybind11;

/// The parameters for `settings`. TypeError for an unknown keyword or a value of the wrong
/// type, ValueError with the tool's message (naming the keyword) for a value it refuses.
ZOKVisHDRILightParameters ParametersFromSettings(const py::kwargs& settings);

}  // namespace hdri_lights_python

// Numbers as text in the exported files.
#pragma once

#include <string>

namespace zok::scene {

/// The shortest decimal that reads back to the same double ("1", "0.25", "1e-07"); "0" for a
/// value that is not finite, which no exported field may hold.
std::string NumberText(double value);

}  // namespace zok::scene

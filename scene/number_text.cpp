/*
 * Formats doubles through ShortestDecimal, with zeros handled first.
 */
#include "scene/number_text.h"

#include "util/shortest_decimal.h"

namespace zok::scene {

// -0.0 == 0.0 holds, so both zeros return early.
std::string NumberText(double value) {
    if (value == 0.0) {
        return "0";  // never "-0"
    }
    return zok_util::ShortestDecimal(value, zok_util::NonFinite::Zero);
}

}  // namespace zok::scene

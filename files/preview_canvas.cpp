/*
 * Builds crosses and numbers from filled rectangles, laying the black edge first and the colour
 * over it. Clipping is left to the canvas, so marks may reach past the picture.
 */
#include "files/preview_canvas.h"

#include <string>

#include "files/digit_font.h"

namespace hdri_lights {

void DrawMarker(Canvas& canvas, int32_t x, int32_t y, int32_t arm, int32_t thickness, Rgb8 colour) {
    const int32_t half = thickness / 2;
    // Both black bars precede both coloured ones, or the second bar's edge would cut the first's
    // colour at the crossing. With arm 6, black runs 15 pixels and colour 13, one spare at each
    // end.
    canvas.FillRect(x - arm - 1, y - half - 1, 2 * arm + 3, thickness + 2, kBlack);
    canvas.FillRect(x - half - 1, y - arm - 1, thickness + 2, 2 * arm + 3, kBlack);
    canvas.FillRect(x - arm, y - half, 2 * arm + 1, thickness, colour);
    canvas.FillRect(x - half, y - arm, thickness, 2 * arm + 1, colour);
}

void DrawNumber(Canvas& canvas, int32_t x, int32_t y, int number, int32_t scale, Rgb8 colour) {
    const std::string digits = std::to_string(number);
    // The black edges of every digit first, so that no edge covers a neighbour's stroke.
    for (int pass = 0; pass < 2; ++pass) {
        int32_t left = x;
        for (const char c : digits) {
            // Holds for digits only, so `number` must not be negative.
            const int d = c - '0';
            for (int row = 0; row < kDigitHeight; ++row) {
                for (int column = 0; column < kDigitWidth; ++column) {
                    if (!DigitPixel(d, column, row)) {
                        continue;
                    }
                    const int32_t px = left + column * scale;
                    const int32_t py = y + row * scale;
                    if (pass == 0) {
                        canvas.FillRect(px - 1, py - 1, scale + 2, scale + 2, kBlack);
                    } else {
                        canvas.FillRect(px, py, scale, scale, colour);
                    }
                }
            }
            // One empty font column separates the digits.
            left += (kDigitWidth + 1) * scale;
        }
    }
}

}  // namespace hdri_lights

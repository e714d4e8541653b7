/*
 * Draws a picture of an HDRI with its detected regions outlined and its lights marked and
 * numbered, and encodes it as PNG. The regions are not passed in: they are recovered by comparing
 * the source with a version in which all regions were removed, and the ones kept by comparing it
 * with the processed image. Connected changed pixels form components, each kept component is
 * matched to a light, and outlines, markers and numbers are then painted over the tone-mapped
 * source in that order. Lights are taken in rank order, index 0 being the best and shown as 1.
 */
#include "tools/hdri-lights/preview_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "platform/ZOKMath.h"
#include "tools/hdri-lights/digit_font.h"
#include "tools/hdri-lights/tool_errors.h"

namespace hdri_lights {

namespace {

struct Rgb8 {
    uint8_t r, g, b;
};

// Distinct, bright colours for the ranks; they repeat after the last.
constexpr std::array<Rgb8, 8> kRankColours = {{
    {255, 220, 0},
    {0, 230, 255},
    {255, 70, 200},
    {90, 255, 90},
    {255, 140, 0},
    {160, 120, 255},
    {255, 60, 60},
    {200, 255, 180},
}};
// Dropped regions get a half-transparent dashed outline, light and dark in turn, so that it
// shows faintly on a bright lamp and on a dark sky alike.
constexpr Rgb8 kDroppedLight = {235, 235, 235};
constexpr Rgb8 kDroppedDark = {20, 20, 20};
constexpr float kDroppedOpacity = 0.5f;
constexpr Rgb8 kBlack = {0, 0, 0};

/// A view of one image's pixels; channel k of (x, y) is pixels[(y * width + x) * channels + k].
struct PixelView {
    // These defaults are what a null image leaves behind: no pixels and a size of zero, which the
    // callers test for.
    const float* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;

    explicit PixelView(const ZOKPixelImage* image) {
        if (image != nullptr) {
            image->GetSize(width, height);
            channels = image->GetChannelCount();
            pixels = image->GetPixelData();
        }
    }
    // Callers read three floats from here as R, G and B, so an image needs at least three
    // channels; a fourth is skipped over by the stride.
    const float* At(std::size_t index) const {
        return pixels + index * static_cast<std::size_t>(channels);
    }
};

// A missing image on either side counts as a different shape, so the pixels are compared only when
// both exist and one index means the same place in both.
bool SameShape(const PixelView& a, const PixelView& b) {
    return a.pixels != nullptr && b.pixels != nullptr && a.width == b.width &&
           a.height == b.height && a.channels == b.channels;
}

// Changed means any of R, G, B differs in its bits: a clamped or blacked-out pixel always
// does, and comparing bits keeps NaN pixels of the source from counting as changed.
std::vector<uint8_t> ChangedMask(const PixelView& source, const PixelView& processed) {
    const std::size_t count = static_cast<std::size_t>(source.width) * source.height;
    std::vector<uint8_t> changed(count, 0);
    // Without a comparable image nothing counts as changed, and the mask stays all zero at the
    // source's size.
    if (!SameShape(source, processed)) {
        return changed;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Only the first three channels are compared, so a difference in alpha alone does not make
        // a region.
        changed[i] = std::memcmp(source.At(i), processed.At(i), 3 * sizeof(float)) != 0;
    }
    return changed;
}

/// 8-connected components of the set pixels of `mask`: the label of each pixel (-1 for
/// unset pixels) and the number of components.
int32_t LabelComponents(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                        std::vector<int32_t>& labels) {
    // Flood fill from each set pixel that has no label yet. Labels run from 0 in the order in
    // which the components are first met, row by row, so they can index arrays of the returned
    // size. An explicit stack keeps a large region from exhausting the call stack.
    labels.assign(mask.size(), -1);
    int32_t count = 0;
    std::vector<std::size_t> stack;
    for (std::size_t seed = 0; seed < mask.size(); ++seed) {
        if (mask[seed] == 0 || labels[seed] >= 0) {
            continue;
        }
        labels[seed] = count;
        stack.push_back(seed);
        while (!stack.empty()) {
            const std::size_t index = stack.back();
            stack.pop_back();
            const int32_t x = static_cast<int32_t>(index % width);
            const int32_t y = static_cast<int32_t>(index / width);
            // The ranges are cut at the picture's edges, so a region crossing the left and right
            // seam of the panorama becomes two components.
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                    const std::size_t neighbour = static_cast<std::size_t>(ny) * width + nx;
                    if (mask[neighbour] != 0 && labels[neighbour] < 0) {
                        // Labelled when pushed and not when popped, so that no pixel enters the
                        // stack twice.
                        labels[neighbour] = count;
                        stack.push_back(neighbour);
                    }
                }
            }
        }
        ++count;
    }
    return count;
}

// A pixel is on the outline when it touches the picture's edge or when one of its four direct
// neighbours has another label, -1 included. The edge test comes first because the neighbour reads
// below would otherwise leave the array or wrap into the next row. Meant for labelled pixels:
// callers skip label -1 beforehand.
bool IsOutline(const std::vector<int32_t>& labels, int32_t width, int32_t height, int32_t x,
               int32_t y) {
    const int32_t label = labels[static_cast<std::size_t>(y) * width + x];
    if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
        return true;
    }
    const std::size_t index = static_cast<std::size_t>(y) * width + x;
    return labels[index - 1] != label || labels[index + 1] != label ||
           labels[index - width] != label || labels[index + width] != label;
}

uint8_t ToneMapChannel(float value) {
    // Reinhard, then the sRGB transfer curve; negatives and NaN show black.
    if (!(value > 0.0f)) {
        return 0;
    }
    // Infinity divided by infinity would be NaN, so it is given the curve's limit of 1 and shows
    // as 255. As an ordinary case, 1.0 maps to 0.5, which the sRGB curve raises to about 0.735,
    // stored as 188.
    const double linear = std::isinf(value) ? 1.0 : value / (1.0 + value);
    const double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::clamp(std::lround(encoded * 255.0), 0L, 255L));
}

/// The picture being drawn, with clipping at its edges.
class Canvas {
public:
    Canvas(int32_t width, int32_t height)
        : width_(width),
          height_(height),
          pixels_(static_cast<std::size_t>(width) * height * 3, 0) {}

    // Points outside the picture are ignored, which lets markers, digits and thick outlines be
    // drawn near an edge without tests of their own. Opacity mixes with what is already there: 20
    // over 200 at 0.5 gives 110.
    void Set(int32_t x, int32_t y, Rgb8 colour, float opacity = 1.0f) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return;
        }
        uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
        const uint8_t channels[3] = {colour.r, colour.g, colour.b};
        for (int k = 0; k < 3; ++k) {
            p[k] = static_cast<uint8_t>(std::lround(p[k] + (channels[k] - p[k]) * opacity));
        }
    }
    void FillRect(int32_t x0, int32_t y0, int32_t w, int32_t h, Rgb8 colour) {
        for (int32_t y = y0; y < y0 + h; ++y) {
            for (int32_t x = x0; x < x0 + w; ++x) {
                Set(x, y, colour);
            }
        }
    }
    std::vector<uint8_t>& Pixels() { return pixels_; }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};

// `arm` is the length on each side of the centre. With arm 6 and thickness 1 each coloured bar is
// 13 by 1 and lies in a black bar of 15 by 3, one pixel larger on every side.
void DrawMarker(Canvas& canvas, int32_t x, int32_t y, int32_t arm, int32_t thickness, Rgb8 colour) {
    // A cross, black-edged so that it shows on bright and dark skies alike.
    const int32_t half = thickness / 2;
    canvas.FillRect(x - arm - 1, y - half - 1, 2 * arm + 3, thickness + 2, kBlack);
    canvas.FillRect(x - half - 1, y - arm - 1, thickness + 2, 2 * arm + 3, kBlack);
    // Both black bars are drawn before either coloured one; otherwise the edge of the second bar
    // would cut through the first.
    canvas.FillRect(x - arm, y - half, 2 * arm + 1, thickness, colour);
    canvas.FillRect(x - half, y - arm, thickness, 2 * arm + 1, colour);
}

// Draws the whole number in black, each dot grown by one pixel, and then again in colour, so that
// the edge of one dot or digit never covers the colour of another. Each character is taken for a
// digit, so `number` must not be negative.
void DrawNumber(Canvas& canvas, int32_t x, int32_t y, int number, int32_t scale, Rgb8 colour) {
    const std::string digits = std::to_string(number);
    for (int pass = 0; pass < 2; ++pass) {
        int32_t left = x;
        for (const char c : digits) {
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
            // One empty font column separates the digits; RenderPreview's width estimate uses the
            // same step.
            left += (kDigitWidth + 1) * scale;
        }
    }
}

// The callback through which stb_image_write delivers the PNG; `context` is the std::string that
// collects it.
void AppendToString(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

}  // namespace

// For a picture of 1024 by 512, a vertical angle of 0 and a horizontal angle of pi / 2 give row
// 256 and column 512. With a positive size the result is a valid pixel, so RenderPreview can index
// its labels with it directly.
void LightCentroid(const ZOKVisHDRILight& light, int32_t width, int32_t height, int32_t& column,
                   int32_t& row) {
    // The inverse of the component's mapping: vertical angle ((r - H/2) 2 / H) pi / 2,
    // horizontal angle pi / 2 - ((c - W/2) 2 / W) pi.
    const double r = (light.verticalAngle / ZOKPI + 0.5) * height;
    const double c = (1.5 - light.horizontalAngle / ZOKPI) * width * 0.5;
    const auto clampInto = [](double value, int32_t size) {
        // An angle that is not finite lands on 0, as it has no place to be rounded to.
        if (!std::isfinite(value) || size <= 0) {
            return 0;
        }
        // Needed at the far ends: a horizontal angle of -pi / 2 gives column 1024 of 1024, which
        // is brought back to 1023.
        return static_cast<int32_t>(std::clamp(std::lround(value), 0L, long{size} - 1));
    };
    row = clampInto(r, height);
    column = clampInto(c, width);
}

// Returns RGB bytes, three per pixel, row by row without padding. The steps depend on their order:
// the components need the changed masks, the matching needs to know which components were kept,
// and each drawing step covers the ones before it.
std::vector<uint8_t> RenderPreview(const PreviewInput& input) {
    const PixelView source(input.source);
    const int32_t width = source.width;
    const int32_t height = source.height;
    Canvas canvas(width, height);
    if (source.pixels == nullptr || width <= 0 || height <= 0) {
        // Pixels() returns a reference, so the move is what avoids copying the whole buffer on
        // return.
        return std::move(canvas.Pixels());
    }
    std::vector<uint8_t>& out = canvas.Pixels();
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = source.At(i);
        for (int k = 0; k < 3; ++k) {
            out[i * 3 + k] = ToneMapChannel(p[k]);
        }
    }

    // Regions as the changed pixels, and which of them the real run kept
    const std::vector<uint8_t> allRegions = ChangedMask(source, PixelView(input.allRegionsRemoved));
    const std::vector<uint8_t> keptRegions = ChangedMask(source, PixelView(input.processed));
    std::vector<int32_t> labels;
    const int32_t nComponents = LabelComponents(allRegions, width, height, labels);
    std::vector<uint8_t> componentKept(static_cast<std::size_t>(nComponents), 0);
    for (std::size_t i = 0; i < count; ++i) {
        // One pixel changed by the real run is enough to keep the whole component, even if that
        // run altered only part of it.
        if (labels[i] >= 0 && keptRegions[i] != 0) {
            componentKept[labels[i]] = 1;
        }
    }

    // Rank of each kept component: the light whose centroid lies in it, else the nearest
    const std::vector<ZOKVisHDRILight> noLights;
    // A missing list is treated as an empty one; `noLights` is a named variable so that the
    // reference has something that lives as long as the function.
    const std::vector<ZOKVisHDRILight>& lights = input.lights != nullptr ? *input.lights : noLights;
    std::vector<int32_t> centroidX(lights.size());
    std::vector<int32_t> centroidY(lights.size());
    std::vector<int32_t> componentRank(static_cast<std::size_t>(nComponents), -1);
    std::vector<double> nearest(static_cast<std::size_t>(nComponents),
                                std::numeric_limits<double>::infinity());
    // The first light, and so the best, whose centroid falls in a kept component claims it; later
    // ones in the same component still get a marker. The distance of 0 marks the component as
    // settled for the search below.
    for (std::size_t rank = 0; rank < lights.size(); ++rank) {
        LightCentroid(lights[rank], width, height, centroidX[rank], centroidY[rank]);
        const int32_t label =
            labels[static_cast<std::size_t>(centroidY[rank]) * width + centroidX[rank]];
        if (label >= 0 && componentKept[label] != 0 && componentRank[label] < 0) {
            componentRank[label] = static_cast<int32_t>(rank);
            nearest[label] = 0.0;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t label = labels[static_cast<std::size_t>(y) * width + x];
            if (label < 0 || componentKept[label] == 0 || !IsOutline(labels, width, height, x, y)) {
                continue;
            }
            // Components that hold a centroid keep that light; the nearest point of any
            // other area to a centroid lies on its outline.
            if (nearest[label] == 0.0) {
                continue;
            }
            // Compares squared pixel distances, which order the same way as the distances
            // themselves. The strict comparison leaves a tie with the better rank. The work grows
            // with outline pixels times lights.
            for (std::size_t rank = 0; rank < lights.size(); ++rank) {
                const double dx = x - centroidX[rank];
                const double dy = y - centroidY[rank];
                const double distance = dx * dx + dy * dy;
                if (distance < nearest[label]) {
                    nearest[label] = distance;
                    componentRank[label] = static_cast<int32_t>(rank);
                }
            }
        }
    }

    // Outlines: dropped ones faint, kept ones in their rank's colour
    const int32_t scale = std::max<int32_t>(2, width / 512);
    const int32_t thickness = std::max<int32_t>(1, width / 1024);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t label = labels[static_cast<std::size_t>(y) * width + x];
            if (label < 0 || !IsOutline(labels, width, height, x, y)) {
                continue;
            }
            const bool kept = componentKept[label] != 0;
            // The dash changes every two steps of x + y: sums 0 and 1 are light, 2 and 3 dark, 4
            // and 5 light again.
            const bool lightDash = ((x + y) / 2) % 2 == 0;
            // A kept component has no rank only when there are no lights at all; it then gets the
            // dashes too, but at full opacity.
            const Rgb8 colour = kept && componentRank[label] >= 0
                                    ? kRankColours[static_cast<std::size_t>(componentRank[label]) %
                                                   kRankColours.size()]
                                : lightDash ? kDroppedLight
                                            : kDroppedDark;
            for (int32_t dy = 0; dy < thickness; ++dy) {
                for (int32_t dx = 0; dx < thickness; ++dx) {
                    canvas.Set(x + dx, y + dy, colour, kept ? 1.0f : kDroppedOpacity);
                }
            }
        }
    }

    // Markers and numbers, the best light drawn last so that it stays on top
    const int32_t arm = 3 * scale;
    // Counts down with an unsigned index: the test reads i before lowering it, so the body runs
    // from size - 1 to 0 and the loop ends without wrapping.
    for (std::size_t i = lights.size(); i-- > 0;) {
        const Rgb8 colour = kRankColours[i % kRankColours.size()];
        DrawMarker(canvas, centroidX[i], centroidY[i], arm, std::max<int32_t>(1, scale / 2),
                   colour);
        // Right of the marker, or left of it where the number would leave the picture
        const int number = static_cast<int>(i + 1);
        const int32_t textWidth =
            static_cast<int32_t>(std::to_string(number).size()) * (kDigitWidth + 1) * scale;
        int32_t textX = centroidX[i] + arm + 2 * scale;
        if (textX + textWidth > width) {
            textX = centroidX[i] - arm - 2 * scale - textWidth;
        }
        // Centred on the marker and held one pixel inside the picture. The inner max keeps the
        // upper bound from falling below 1 in a very low picture, since std::clamp needs its
        // bounds in order.
        const int32_t textY = std::clamp(centroidY[i] - (kDigitHeight * scale) / 2, 1,
                                         std::max(1, height - kDigitHeight * scale - 1));
        DrawNumber(canvas, textX, textY, number, scale, colour);
    }
    return std::move(canvas.Pixels());
}

std::string RenderPreviewPng(const PreviewInput& input) {
    const std::vector<uint8_t> pixels = RenderPreview(input);
    // Read again from the source because the pixel buffer carries no size; RenderPreview used the
    // same one, so the row stride of width * 3 fits.
    int32_t width = 0;
    int32_t height = 0;
    if (input.source != nullptr) {
        input.source->GetSize(width, height);
    }
    std::string png;
    // An empty or missing source is caught before the encoder is called and ends in the same
    // RunError as a failed encoding.
    if (width <= 0 || height <= 0 ||
        stbi_write_png_to_func(AppendToString, &png, width, height, 3, pixels.data(), width * 3) ==
            0) {
        throw RunError("cannot encode the preview as PNG");
    }
    return png;
}

}  // namespace hdri_lights

#include "files/preview_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "files/digit_font.h"
#include "files/preview_canvas.h"
#include "files/run_errors.h"
#include "platform/ZOKMath.h"
#include "scene/directions.h"

namespace hdri_lights {

namespace {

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

/// A view of one image's pixels; channel k of (x, y) is pixels[(y * width + x) * channels + k].
struct PixelView {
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
    const float* At(std::size_t index) const {
        return pixels + index * static_cast<std::size_t>(channels);
    }
};

bool SameShape(const PixelView& a, const PixelView& b) {
    return a.pixels != nullptr && b.pixels != nullptr && a.width == b.width &&
           a.height == b.height && a.channels == b.channels;
}

// Changed means any of R, G, B differs in its bits: a clamped or blacked-out pixel always
// does, and comparing bits keeps NaN pixels of the source from counting as changed.
std::vector<uint8_t> ChangedMask(const PixelView& source, const PixelView& processed) {
    const std::size_t count = static_cast<std::size_t>(source.width) * source.height;
    std::vector<uint8_t> changed(count, 0);
    if (!SameShape(source, processed)) {
        return changed;
    }
    for (std::size_t i = 0; i < count; ++i) {
        changed[i] = std::memcmp(source.At(i), processed.At(i), 3 * sizeof(float)) != 0;
    }
    return changed;
}

/// 8-connected components of the set pixels of `mask`: the label of each pixel (-1 for
/// unset pixels) and the number of components.
int32_t LabelComponents(const std::vector<uint8_t>& mask, int32_t width, int32_t height,
                        std::vector<int32_t>& labels) {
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
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                    const std::size_t neighbour = static_cast<std::size_t>(ny) * width + nx;
                    if (mask[neighbour] != 0 && labels[neighbour] < 0) {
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
    const double linear = std::isinf(value) ? 1.0 : value / (1.0 + value);
    const double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::clamp(std::lround(encoded * 255.0), 0L, 255L));
}

void AppendToString(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

void DrawToneMappedSource(Canvas& canvas, const PixelView& source) {
    std::vector<uint8_t>& out = canvas.Pixels();
    const std::size_t count = static_cast<std::size_t>(source.width) * source.height;
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = source.At(i);
        for (int k = 0; k < 3; ++k) {
            out[i * 3 + k] = ToneMapChannel(p[k]);
        }
    }
}

/// The regions as the changed pixels, each 8-connected area one region, and which of them the
/// real run kept.
struct PreviewRegions {
    std::vector<int32_t> labels;
    int32_t count = 0;
    std::vector<uint8_t> kept;
};

PreviewRegions FindPreviewRegions(const PixelView& source, const PreviewInput& input) {
    const std::vector<uint8_t> allRegions = ChangedMask(source, PixelView(input.allRegionsRemoved));
    const std::vector<uint8_t> keptRegions = ChangedMask(source, PixelView(input.processed));
    PreviewRegions regions;
    regions.count = LabelComponents(allRegions, source.width, source.height, regions.labels);
    regions.kept.assign(static_cast<std::size_t>(regions.count), 0);
    for (std::size_t i = 0; i < regions.labels.size(); ++i) {
        if (regions.labels[i] >= 0 && keptRegions[i] != 0) {
            regions.kept[regions.labels[i]] = 1;
        }
    }
    return regions;
}

/// Each light's centroid, and the rank of each kept region: the light whose centroid lies in
/// it, else the nearest; -1 where there is none.
struct PreviewRanks {
    std::vector<int32_t> centroidX;
    std::vector<int32_t> centroidY;
    std::vector<int32_t> regionRank;
};

PreviewRanks RankPreviewRegions(const PreviewRegions& regions,
                                const std::vector<ZOKVisHDRILight>& lights,
                                const std::vector<zok::scene::LightQuantities>* quantities,
                                int32_t width, int32_t height) {
    PreviewRanks ranks;
    ranks.centroidX.resize(lights.size());
    ranks.centroidY.resize(lights.size());
    ranks.regionRank.assign(static_cast<std::size_t>(regions.count), -1);
    std::vector<double> nearest(static_cast<std::size_t>(regions.count),
                                std::numeric_limits<double>::infinity());
    for (std::size_t rank = 0; rank < lights.size(); ++rank) {
        LightCentroid(lights[rank], width, height, ranks.centroidX[rank], ranks.centroidY[rank]);
        if (quantities != nullptr && rank < quantities->size() &&
            (*quantities)[rank].solidAngle > 0.0) {
            // Where the light's energy is: the component's centroid can lie far from it
            const zok::scene::ImagePoint point =
                zok::scene::ImagePointOfDirection((*quantities)[rank].imageEnergyDirection);
            ranks.centroidX[rank] = std::clamp(static_cast<int32_t>(point.u * width), 0, width - 1);
            ranks.centroidY[rank] =
                std::clamp(static_cast<int32_t>(point.v * height), 0, height - 1);
        }
        const int32_t label =
            regions.labels[static_cast<std::size_t>(ranks.centroidY[rank]) * width +
                           ranks.centroidX[rank]];
        if (label >= 0 && regions.kept[label] != 0 && ranks.regionRank[label] < 0) {
            ranks.regionRank[label] = static_cast<int32_t>(rank);
            nearest[label] = 0.0;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t label = regions.labels[static_cast<std::size_t>(y) * width + x];
            if (label < 0 || regions.kept[label] == 0 ||
                !IsOutline(regions.labels, width, height, x, y)) {
                continue;
            }
            // Regions that hold a centroid keep that light; the nearest point of any other
            // region to a centroid lies on its outline.
            if (nearest[label] == 0.0) {
                continue;
            }
            for (std::size_t rank = 0; rank < lights.size(); ++rank) {
                const double dx = x - ranks.centroidX[rank];
                const double dy = y - ranks.centroidY[rank];
                const double distance = dx * dx + dy * dy;
                if (distance < nearest[label]) {
                    nearest[label] = distance;
                    ranks.regionRank[label] = static_cast<int32_t>(rank);
                }
            }
        }
    }
    return ranks;
}

/// Dropped regions outlined faintly, kept ones in their rank's colour.
void DrawOutlines(Canvas& canvas, const PreviewRegions& regions, const PreviewRanks& ranks,
                  int32_t width, int32_t height, int32_t thickness) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t label = regions.labels[static_cast<std::size_t>(y) * width + x];
            if (label < 0 || !IsOutline(regions.labels, width, height, x, y)) {
                continue;
            }
            const bool kept = regions.kept[label] != 0;
            const bool lightDash = ((x + y) / 2) % 2 == 0;
            const int32_t rank = ranks.regionRank[label];
            const Rgb8 colour =
                kept && rank >= 0
                    ? kRankColours[static_cast<std::size_t>(rank) % kRankColours.size()]
                : lightDash ? kDroppedLight
                            : kDroppedDark;
            for (int32_t dy = 0; dy < thickness; ++dy) {
                for (int32_t dx = 0; dx < thickness; ++dx) {
                    canvas.Set(x + dx, y + dy, colour, kept ? 1.0f : kDroppedOpacity);
                }
            }
        }
    }
}

/// A marker and the rank number at each light's centroid, the best light drawn last so that
/// it stays on top.
void DrawLightMarks(Canvas& canvas, const PreviewRanks& ranks, std::size_t lightCount,
                    int32_t width, int32_t height, int32_t scale) {
    const int32_t arm = 3 * scale;
    for (std::size_t i = lightCount; i-- > 0;) {
        const Rgb8 colour = kRankColours[i % kRankColours.size()];
        const int32_t x = ranks.centroidX[i];
        const int32_t y = ranks.centroidY[i];
        DrawMarker(canvas, x, y, arm, std::max<int32_t>(1, scale / 2), colour);
        // Right of the marker, or left of it where the number would leave the picture
        const int number = static_cast<int>(i + 1);
        const int32_t textWidth =
            static_cast<int32_t>(std::to_string(number).size()) * (kDigitWidth + 1) * scale;
        int32_t textX = x + arm + 2 * scale;
        if (textX + textWidth > width) {
            textX = x - arm - 2 * scale - textWidth;
        }
        const int32_t textY = std::clamp(y - (kDigitHeight * scale) / 2, 1,
                                         std::max(1, height - kDigitHeight * scale - 1));
        DrawNumber(canvas, textX, textY, number, scale, colour);
    }
}

}  // namespace

void LightCentroid(const ZOKVisHDRILight& light, int32_t width, int32_t height, int32_t& column,
                   int32_t& row) {
    // The inverse of the component's mapping: vertical angle ((r - H/2) 2 / H) pi / 2,
    // horizontal angle pi / 2 - ((c - W/2) 2 / W) pi.
    const double r = (light.verticalAngle / ZOKPI + 0.5) * height;
    const double c = (1.5 - light.horizontalAngle / ZOKPI) * width * 0.5;
    const auto clampInto = [](double value, int32_t size) {
        if (!std::isfinite(value) || size <= 0) {
            return 0;
        }
        return static_cast<int32_t>(std::clamp(std::lround(value), 0L, long{size} - 1));
    };
    row = clampInto(r, height);
    column = clampInto(c, width);
}

std::vector<uint8_t> RenderPreview(const PreviewInput& input) {
    const PixelView source(input.source);
    const int32_t width = source.width;
    const int32_t height = source.height;
    Canvas canvas(width, height);
    if (source.pixels == nullptr || width <= 0 || height <= 0) {
        return std::move(canvas.Pixels());
    }
    const std::vector<ZOKVisHDRILight> noLights;
    const std::vector<ZOKVisHDRILight>& lights = input.lights != nullptr ? *input.lights : noLights;

    DrawToneMappedSource(canvas, source);
    const PreviewRegions regions = FindPreviewRegions(source, input);
    const PreviewRanks ranks = RankPreviewRegions(regions, lights, input.quantities, width, height);
    const int32_t scale = std::max<int32_t>(2, width / 512);
    DrawOutlines(canvas, regions, ranks, width, height, std::max<int32_t>(1, width / 1024));
    DrawLightMarks(canvas, ranks, lights.size(), width, height, scale);
    return std::move(canvas.Pixels());
}

std::string RenderPreviewPng(const PreviewInput& input) {
    const std::vector<uint8_t> pixels = RenderPreview(input);
    int32_t width = 0;
    int32_t height = 0;
    if (input.source != nullptr) {
        input.source->GetSize(width, height);
    }
    std::string png;
    if (width <= 0 || height <= 0 ||
        stbi_write_png_to_func(AppendToString, &png, width, height, 3, pixels.data(), width * 3) ==
            0) {
        throw RunError("cannot encode the preview as PNG");
    }
    return png;
}

}  // namespace hdri_lights

// The extraction target: a small image and a parameters record decoded from the bytes, one
// extraction (sometimes two), then pixel queries, each checked against what must hold.
//
// Layout of an input (bytes past the end read as 0):
//   width % 65, height % 33, options, dilateEnabled, blurEnabled, solidAngleWeighting,
//   reductionFactor, dilationPasses, mode, threshold, lightsToKeep, domeHeight, domeRadius,
//   reserved, orientation, query count % 8 and that many (column, row) pairs; every byte left
//   is the pixel stream, read cyclically, one value per channel (alpha included).
// Options: bit 0 four channels; bits 1-2 the copies the image refuses (1 full size, 2
// reduced); bit 3 an output path that cannot be written; bit 4 a second extraction on the
// same instance; bit 5 the host drops its image reference before the queries.
// An integer is one selector byte: below 0xF0 a small value, then eight extremes, then a raw
// 32-bit word; dilation passes take a small value or one of a few large ones. A float is one
// selector byte: below 0xC0 a step of 1/16 from -2, then 32 special values, then raw bits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/test_support.h"

namespace zok_fuzz {
namespace {

using zok_test::StandInImage;

// Both limits are inclusive: Decode takes a byte modulo the limit plus one, so 0 and the limit
// itself occur and empty images are among the inputs. The largest image holds 64 x 32 x 4 = 8192
// floats, far inside the int32_t counts given to SameBits.
constexpr int32_t kMaxWidth = 64;
constexpr int32_t kMaxHeight = 32;

/// Reads the header bytes in order.
class Bytes {
public:
    Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // position_ stops at size_, so an input cut short still decodes in full, and the subtraction
    // in Rest cannot wrap below zero.
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Word() {
        // Puts the first byte lowest whatever the host's byte order: 01 02 03 04 gives 0x04030201,
        // so a saved input decodes alike on other machines.
        uint32_t word = 0;
        for (int32_t i = 0; i < 4; ++i) {
            word |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        return word;
    }
    /// The bytes not read yet.
    Bytes Rest() const { return Bytes(data_ + position_, size_ - position_); }
    // data() and size() describe the whole view, however much has been read. The unread part has
    // to be taken through Rest() first, as Decode does for the pixel stream.
    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

/// Reads the pixel stream, starting again at its first byte when it runs out.
class CyclicBytes {
public:
    // Copies the pointer and the size, not the bytes. A temporary Bytes will do as the argument,
    // but the input buffer must outlive the reader.
    explicit CyclicBytes(const Bytes& bytes) : data_(bytes.data()), size_(bytes.size()) {}
    uint8_t Byte() {
        // Keeps the modulo below from dividing by zero. With no bytes left for pixels, each
        // selector reads as 0 and FloatChoice turns it into (0 - 32) / 16 = -2, so the image is a
        // uniform -2.
        if (size_ == 0) {
            return 0;
        }
        const uint8_t value = data_[position_];
        position_ = (position_ + 1) % size_;
        return value;
    }
    // Uses the byte order of Bytes::Word. A word may run over the wrap: with three bytes left in
    // the stream it takes bytes 0, 1, 2 and 0 again.
    uint32_t Word() {
        uint32_t word = 0;
        for (int32_t i = 0; i < 4; ++i) {
            word |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        return word;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Indexed by selector - 0xC0 for selectors 0xC0 to 0xDF, so the table needs exactly 32 entries,
// and moving one changes what saved inputs decode to. 1.4 stands beside its two neighbouring
// floats, so that a pixel and a threshold can lie on the same value or one step apart.
const float kSpecialFloats[32] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    FromBits(0x7fa00001u),  // a signalling NaN with a payload
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    0.0f,
    -0.0f,
    std::numeric_limits<float>::min(),
    -std::numeric_limits<float>::min(),
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    1e-40f,
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    1.4f,
    std::nextafter(1.4f, 2.0f),
    std::nextafter(1.4f, 0.0f),
    1.0f,
    -1.0f,
    0.5f,
    2.0f,
    3.0f,
    10.0f,
    100.0f,
    1000.0f,
    1e6f,
    65504.0f,
    1e30f,
    -1e30f,
    1e-30f,
    0.299f,
    1.0f / 3.0f,
};

// Indexed by selector - 0xF0 for selectors 0xF0 to 0xF7. The order is part of the input format, as
// with the floats above.
const int32_t kExtremeInts[8] = {
    std::numeric_limits<int32_t>::min(),
    std::numeric_limits<int32_t>::max(),
    std::numeric_limits<int32_t>::min() + 1,
    std::numeric_limits<int32_t>::max() - 1,
    -65536,
    65536,
    32767,
    -32768,
};

// Works for header fields through Bytes and for pixels through CyclicBytes. It uses up one byte,
// or five when the selector is 0xE0 or more, so the values have no fixed position in the input.
template <typename Reader>
float FloatChoice(Reader& reader) {
    const uint8_t selector = reader.Byte();
    if (selector < 0xC0) {
        // Exact in float, since the divisor is a power of two. Selector 0x20 gives 0, 0x36 gives
        // (54 - 32) / 16 = 1.375, and the last one, 0xBF, gives 9.9375.
        return (static_cast<float>(selector) - 32.0f) / 16.0f;
    }
    if (selector < 0xE0) {
        return kSpecialFloats[selector - 0xC0];
    }
    return FromBits(reader.Word());
}

/// One of `count` values from `first`, an extreme, or a raw word.
int32_t IntChoice(Bytes& bytes, int32_t first, int32_t count) {
    const uint8_t selector = bytes.Byte();
    if (selector < 0xF0) {
        // count must be above zero. With first -2 and count 12, as for the reduction factor, the
        // results run from -2 to 9, and selector 15 gives -2 + 3 = 1.
        return first + selector % count;
    }
    if (selector < 0xF8) {
        return kExtremeInts[selector - 0xF0];
    }
    return static_cast<int32_t>(bytes.Word());
}

/// Dilation passes stay bounded: thousands of passes are the hostile-parameter test's
/// business, here they would only slow the search down.
int32_t PassesChoice(Bytes& bytes) {
    static constexpr int32_t kLarge[] = {16, 64, 200, -1000, std::numeric_limits<int32_t>::min()};
    const uint8_t selector = bytes.Byte();
    // Small selectors give -2 to 7. From 0xF0 on the table is walked by remainder: 240 % 5 = 0
    // picks 16 and 241 picks 64. Unlike IntChoice, no raw word is read, as it could ask for
    // billions of passes.
    return selector < 0xF0 ? selector % 10 - 2 : kLarge[selector % std::size(kLarge)];
}

ZOKMathTransformation OrientationChoice(Bytes& bytes) {
    switch (bytes.Byte() % 4) {
        case 1: {
            // The axis is read in separate statements because C++ leaves the evaluation order of
            // function arguments open. Reading all four values inside the call could decode one
            // input differently under another compiler.
            const double ax = FloatChoice(bytes);
            const double ay = FloatChoice(bytes);
            const double az = FloatChoice(bytes);
            return ZOKMathTransformation::Rotation(ZOKMathVector(ax, ay, az), FloatChoice(bytes));
        }
        case 2:
            // The zero matrix is finite, so DirectionInputsFinite does not excuse it and
            // CheckLights still demands unit directions from it.
            return ZOKMathTransformation(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        case 3: {
            double m[12];
            // Any twelve choices are let through, so the matrix need not be a rotation and may
            // hold NaNs or infinities.
            for (double& entry : m) {
                entry = FloatChoice(bytes);
            }
            return ZOKMathTransformation(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9],
                                         m[10], m[11]);
        }
        default:
            return ZOKMathTransformation();
    }
}

struct Query {
    int32_t x;
    int32_t y;
};

// One decoded test case. FuzzExtraction keeps it const, so pixels stays an independent reference
// for the source image, the processed image and the queries. parameters.image is not set here; the
// caller sets it in its own copy.
struct Input {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 3;
    StandInImage::Refuse refuse = StandInImage::Refuse::kNothing;
    bool failingOutput = false;
    bool repeat = false;
    bool dropImage = false;
    ZOKVisHDRILightParameters parameters;
    std::vector<Query> queries;
    std::vector<float> pixels;  ///< width x height x channels, as handed over
};

// The order of the reads is the input format: a read added or removed in the middle shifts the
// fields after it and changes the meaning of saved inputs. No input is rejected. An empty one
// gives a 0 x 0 image with reduction factor -2, which tests the early failure.
Input Decode(const uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    Input input;
    input.width = bytes.Byte() % (kMaxWidth + 1);
    input.height = bytes.Byte() % (kMaxHeight + 1);
    const uint8_t options = bytes.Byte();
    input.channels = (options & 1) != 0 ? 4 : 3;
    // Of the four values these two bits can take, 0 and 3 both leave refuse at kNothing.
    switch ((options >> 1) & 3) {
        case 1:
            input.refuse = StandInImage::Refuse::kFullSize;
            break;
        case 2:
            input.refuse = StandInImage::Refuse::kReduced;
            break;
        default:
            break;
    }
    input.failingOutput = (options & 8) != 0;
    input.repeat = (options & 16) != 0;
    input.dropImage = (options & 32) != 0;

    ZOKVisHDRILightParameters& p = input.parameters;
    // The three switches are given the byte as read, not reduced to 0 or 1. CheckExtraction
    // accordingly compares dilateEnabled with zero.
    p.dilateEnabled = bytes.Byte();
    p.blurEnabled = bytes.Byte();
    p.solidAngleWeighting = bytes.Byte();
    p.reductionFactor = IntChoice(bytes, -2, 12);
    p.dilationPasses = PassesChoice(bytes);
    p.mode = IntChoice(bytes, -1, 4);
    p.threshold = FloatChoice(bytes);
    p.lightsToKeep = IntChoice(bytes, -2, 8);
    p.domeHeight = FloatChoice(bytes);
    p.domeRadius = FloatChoice(bytes);
    p.reserved = FloatChoice(bytes);
    p.orientation = OrientationChoice(bytes);
    // The folder is not expected to exist, so writing the result fails after the extraction itself
    // is done. CheckExtraction then wants E_FAIL together with a complete result.
    if (input.failingOutput) {
        p.outputPath = "/nonexistent-zok-fuzz-folder/processed.hdr";
    }
    const int32_t queryCount = bytes.Byte() % 8;
    for (int32_t i = 0; i < queryCount; ++i) {
        // Columns run from -8 to 71 and rows from -8 to 39 before the extremes, so queries fall
        // outside even the largest image on all four sides.
        const int32_t x = IntChoice(bytes, -8, kMaxWidth + 16);
        const int32_t y = IntChoice(bytes, -8, kMaxHeight + 16);
        input.queries.push_back({x, y});
    }

    // Must come after the last header read, since the stream takes whatever Bytes has not yet
    // used.
    CyclicBytes stream(bytes.Rest());
    // A width or height of 0 leaves the vector empty. Code that copies or compares pixels tests
    // for that first, as data() may then be null.
    input.pixels.resize(static_cast<std::size_t>(input.width) * input.height * input.channels);
    for (float& value : input.pixels) {
        value = FloatChoice(stream);
    }
    return input;
}

/// A value the extraction never writes by itself.
constexpr uint32_t kSentinelBits = 0x7fc0deadu;

// Two marks that a finished light cannot both carry: CheckLights refuses a pixel count below 1, so
// -77 cannot pass for a real light.
ZOKVisHDRILight SentinelLight() {
    ZOKVisHDRILight light;
    light.pixelCount = -77;
    light.intensity = FromBits(kSentinelBits);
    return light;
}

// The size must be exactly 1, so a list that was cleared, or that had lights appended behind the
// sentinel, counts as touched.
bool IsSentinelLightList(const std::vector<ZOKVisHDRILight>& lights) {
    return lights.size() == 1 && lights[0].pixelCount == -77 &&
           zok_test::Bits(lights[0].intensity) == kSentinelBits;
}

// Compares bits, so that a NaN equals the same NaN and +0 differs from -0; with == two identical
// runs that yield a NaN would look different.
bool SameLight(const ZOKVisHDRILight& a, const ZOKVisHDRILight& b) {
    using zok_test::Bits;
    return Bits(a.verticalAngle) == Bits(b.verticalAngle) &&
           Bits(a.horizontalAngle) == Bits(b.horizontalAngle) &&
           Bits(a.direction.x) == Bits(b.direction.x) &&
           Bits(a.direction.y) == Bits(b.direction.y) &&
           Bits(a.direction.z) == Bits(b.direction.z) && a.pixelCount == b.pixelCount &&
           Bits(a.intensity) == Bits(b.intensity) && Bits(a.colour.red) == Bits(b.colour.red) &&
           Bits(a.colour.green) == Bits(b.colour.green) &&
           Bits(a.colour.blue) == Bits(b.colour.blue) &&
           Bits(a.colour.alpha) == Bits(b.colour.alpha);
}

// The grouping and the float type matter. CheckProcessedPixels divides the threshold by this value
// and compares the products bit for bit, so summing in another order could round differently and
// report a correct pixel.
float Luminance(const float* rgb) {
    return (rgb[0] * 0.299f + rgb[1] * 0.587f) + rgb[2] * 0.114f;
}

bool Finite3(const float* rgb) {
    return std::isfinite(rgb[0]) && std::isfinite(rgb[1]) && std::isfinite(rgb[2]);
}

// By bytes rather than by value: identical NaNs match, and +0 and -0 do not. count is in floats,
// not pixels.
bool SameBits(const float* a, const float* b, int32_t count) {
    return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(float)) == 0;
}

std::string At(const char* what, int32_t x, int32_t y) {
    std::ostringstream text;
    text << what << " at column " << x << ", row " << y;
    return text.str();
}

/// Whether every input of the direction is finite, so that it must come out a unit vector.
bool DirectionInputsFinite(const ZOKVisHDRILightParameters& p) {
    for (const auto& row : p.orientation.m) {
        for (const double entry : row) {
            if (!std::isfinite(entry)) {
                return false;
            }
        }
    }
    // The quotient is tested, not its two parts, since two finite values can overflow: the largest
    // float over 1e-30 is infinite. A radius that is zero, negative or NaN fails the comparison,
    // and the matrix alone then decides.
    if (p.domeRadius > 0.0f) {
        return std::isfinite(p.domeHeight / p.domeRadius);
    }
    return true;
}

/// The processed pixels against the source: each one is the source's, or what the mode's run
/// processing makes of it; only pixels of kept lights may differ.
std::string CheckProcessedPixels(const Input& input, const ZOKPixelImage& processed,
                                 int64_t keptPixels) {
    // keptPixels must already hold the sum from CheckLights. The checks go pixel by pixel and stop
    // at the first fault; the count of changed pixels is judged at the end.
    const ZOKVisHDRILightParameters& p = input.parameters;
    const float* out = processed.GetPixelData();
    const float t = p.threshold;
    int64_t changed = 0;
    for (int32_t y = 0; y < input.height; ++y) {
        for (int32_t x = 0; x < input.width; ++x) {
            // Index of the pixel's first channel: in an image 5 wide with 3 channels, column 2 of
            // row 1 starts at (5 + 2) * 3 = 21.
            const std::size_t offset =
                (static_cast<std::size_t>(y) * input.width + x) * input.channels;
            const float* s = input.pixels.data() + offset;
            const float* q = out + offset;
            if (input.channels == 4 && !SameBits(s + 3, q + 3, 1)) {
                return At("the processed alpha differs from the source", x, y);
            }
            // An unchanged pixel is accepted in every mode. A kept light may hold pixels that
            // processing leaves as they were, such as one already black, so changed may stay below
            // keptPixels.
            if (SameBits(s, q, 3)) {
                continue;
            }
            ++changed;
            if (p.mode == 1) {
                // Black means +0 in all three channels; the bitwise comparison turns down -0.
                const float zeros[3] = {0.0f, 0.0f, 0.0f};
                if (!SameBits(q, zeros, 3)) {
                    return At("a blacked-out pixel is not black", x, y);
                }
            } else if (p.mode != 0) {
                return At("a mode that removes nothing changed a pixel", x, y);
            } else if (t >= 0.0f && Finite3(s)) {
                // A changed pixel was above the threshold and scaled by threshold / luminance,
                // a factor in [0, 1): exactly that product, so it never grows or flips sign.
                const float luminance = Luminance(s);
                // With threshold 1 and a grey pixel of 2 the luminance is about 2, the scale about
                // 0.5 and the result about 1. For a negative or NaN threshold, or a pixel that is
                // not finite, this product is not checked and only the count below applies.
                const float scale = t / luminance;
                const float clamped[3] = {s[0] * scale, s[1] * scale, s[2] * scale};
                // Written as a negation so that a NaN luminance fails too. With an infinite
                // threshold no luminance is above it, so any changed pixel that gets here is a
                // fault.
                if (!(luminance > t) || !SameBits(q, clamped, 3)) {
                    return At("a changed pixel is not the source clamped to the threshold", x, y);
                }
            }
        }
    }
    if (changed > keptPixels) {
        return "more pixels changed than the kept lights hold: a region was not restored";
    }
    return {};
}

std::string CheckLights(const Input& input, const ZOKVisHDRILightResult& result,
                        int64_t& keptPixels) {
    const ZOKVisHDRILightParameters& p = input.parameters;
    // A negative lightsToKeep sets no limit here. It is tested first because the cast would turn
    // it into a huge unsigned number.
    if (p.lightsToKeep >= 0 && result.lights.size() > static_cast<std::size_t>(p.lightsToKeep)) {
        return "more lights than lightsToKeep";
    }
    const bool unitDirections = DirectionInputsFinite(p);
    constexpr double kHalfPi = 1.5707963267948966;
    keptPixels = 0;
    for (const ZOKVisHDRILight& light : result.lights) {
        if (light.pixelCount < 1) {
            return "a light without pixels";
        }
        keptPixels += light.pixelCount;
        if (light.colour.alpha != 1.0f) {
            return "a light colour's alpha is not 1";
        }
        // Negated ranges, so that a NaN angle fails as well. Vertical angles span -pi/2 to pi/2
        // and horizontal ones -pi/2 to 3 pi/2, with 1e-6 of slack for rounding at the ends.
        if (!(light.verticalAngle >= -kHalfPi - 1e-6 && light.verticalAngle <= kHalfPi + 1e-6) ||
            !(light.horizontalAngle >= -kHalfPi - 1e-6 &&
              light.horizontalAngle <= 3 * kHalfPi + 1e-6)) {
            return "a light's angles leave their ranges";
        }
        const ZOKMathDirectionf& d = light.direction;
        if (unitDirections) {
            // Summed in double so that the rounding of this check stays far below the tolerance of
            // 1e-5, which is there for the float components.
            const double length =
                std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                          static_cast<double>(d.z) * d.z);
            if (!(std::fabs(length - 1.0) < 1e-5)) {
                return "a light direction from finite settings is not a unit vector";
            }
        }
    }
    // If lights shared pixels, their counts could add up to more than the image holds. The product
    // is taken in 64 bits, like the sum.
    if (keptPixels > static_cast<int64_t>(input.width) * input.height) {
        return "the lights hold more pixels than the image";
    }
    return {};
}

std::string CheckSameOutcome(const ZOKVisHDRILightResult& a, const ZOKVisHDRILightResult& b,
                             const Input& input) {
    if (zok_test::Bits(a.mapMaximum) != zok_test::Bits(b.mapMaximum)) {
        return "a second extraction on the instance gives another map maximum";
    }
    if (a.lights.size() != b.lights.size()) {
        return "a second extraction on the instance gives another number of lights";
    }
    for (std::size_t i = 0; i < a.lights.size(); ++i) {
        if (!SameLight(a.lights[i], b.lights[i])) {
            return "a second extraction on the instance gives light " + std::to_string(i) +
                   " other bits";
        }
    }
    // Both images must be there or both be missing; after this, testing one pointer is enough
    // before reading the two.
    if ((a.processedImage == nullptr) != (b.processedImage == nullptr)) {
        return "a second extraction on the instance differs in having a processed image";
    }
    if (a.processedImage != nullptr && !input.pixels.empty() &&
        !SameBits(a.processedImage->GetPixelData(), b.processedImage->GetPixelData(),
                  static_cast<int32_t>(input.pixels.size()))) {
        return "a second extraction on the instance gives other processed pixels";
    }
    return {};
}

/// What one extraction must leave in the result record.
std::string CheckExtraction(const Input& input, int32_t code, const ZOKVisHDRILightResult& result) {
    // Returns the first broken rule, or an empty string if all hold. The order follows how far an
    // extraction gets: parameters refused, map measured, processed copy made, output written.
    const ZOKVisHDRILightParameters& p = input.parameters;
    if (code != 0 && code != E_FAIL) {
        return "a result code other than 0 and E_FAIL: " + std::to_string(code);
    }
    // Has to return before the divisions by reductionFactor below, where a factor of 0 would be
    // undefined behaviour.
    if (p.reductionFactor < 1) {
        if (code != E_FAIL || zok_test::Bits(result.mapMaximum) != kSentinelBits ||
            result.processedImage != nullptr || !IsSentinelLightList(result.lights)) {
            return "a reduction factor below 1 did not fail with the result untouched";
        }
        return {};
    }
    // A NaN in the pixels passes its payload on to the map, so the sentinel can come back
    // written when the pixels hold it (quieted or not).
    const bool pixelsHoldSentinel = std::any_of(
        input.pixels.begin(), input.pixels.end(),
        [](float value) { return (zok_test::Bits(value) | 0x00400000u) == kSentinelBits; });
    // Example for the exception: a pixel of 0x7f80dead is a signalling NaN, and with the quiet bit
    // 0x00400000 set it becomes the sentinel 0x7fc0dead.
    if (zok_test::Bits(result.mapMaximum) == kSentinelBits && !pixelsHoldSentinel) {
        return "an extraction that took in its image did not write mapMaximum";
    }
    // The stand-in tells the copies apart by size only: at factor 1 the reduced copy is a
    // full-size one.
    const int32_t mapWidth = input.width / p.reductionFactor;
    // Integer division drops the remainder: 10 pixels at factor 4 give 2, and 3 pixels give 0. The
    // latter is an empty map, not an error, so the result code can still be 0.
    const int32_t mapHeight = input.height / p.reductionFactor;
    const bool fullSizeMap = mapWidth == input.width && mapHeight == input.height;
    // At factor 1 the map is itself a full-size copy, so kReduced no longer stops it but kFullSize
    // does. In that second case the maximum must be +0 and the extraction must fail as well.
    const bool mapRefused = (input.refuse == StandInImage::Refuse::kReduced && !fullSizeMap) ||
                            (input.refuse == StandInImage::Refuse::kFullSize && fullSizeMap);
    const bool emptyMap = mapRefused || mapWidth == 0 || mapHeight == 0;
    // Compares the bits with 0, so -0 is a fault here.
    if (emptyMap && zok_test::Bits(result.mapMaximum) != 0) {
        return "an empty detection map does not report +0 as its maximum";
    }
    // Asked only when at least one pass is due, since a map that is not dilated may keep negative
    // or NaN values. The negated comparison catches a NaN.
    if (!emptyMap && p.dilateEnabled != 0 && p.dilationPasses > 0 && !(result.mapMaximum >= 0)) {
        return "a dilated map reports a negative or NaN maximum";
    }
    // Stands after the checks of mapMaximum because a refused processed copy must still leave the
    // maximum written; only the image and the lights stay untouched.
    if (input.refuse == StandInImage::Refuse::kFullSize) {
        if (code != E_FAIL || result.processedImage != nullptr ||
            !IsSentinelLightList(result.lights)) {
            return "a refused processed copy did not fail with image and lights untouched";
        }
        return {};
    }
    // A failed write does not end the checks: the code must be E_FAIL, but the image and the
    // lights are held to the same rules as after a success.
    if (code != (input.failingOutput ? E_FAIL : 0)) {
        return "unexpected result code " + std::to_string(code);
    }
    if (result.processedImage == nullptr || IsSentinelLightList(result.lights)) {
        return "a finished scan left no processed image or did not refill the lights";
    }
    // Starts at -1, a size no input has, so a GetSize that wrote nothing would show up as a
    // mismatch.
    int32_t width = -1, height = -1;
    result.processedImage->GetSize(width, height);
    if (width != input.width || height != input.height ||
        result.processedImage->GetChannelCount() != input.channels) {
        return "the processed image does not have the source's size and format";
    }
    int64_t keptPixels = 0;
    // CheckLights goes first because it fills keptPixels. When it finds a fault the sum may be
    // incomplete, so the pixel check is skipped.
    std::string fault = CheckLights(input, result, keptPixels);
    if (fault.empty()) {
        fault = CheckProcessedPixels(input, *result.processedImage, keptPixels);
    }
    return fault;
}

std::string CheckQueries(const Input& input, ZOKIVisHDRILightProcessing& instance,
                         const ZOKPixelImage* processed) {
    const bool tookImage = input.parameters.reductionFactor >= 1;
    const bool hasPixels = input.width > 0 && input.height > 0;
    const float sentinel = FromBits(kSentinelBits);
    for (const Query& query : input.queries) {
        // Set afresh for each query, so colours written by an earlier one cannot hide a query that
        // wrote nothing.
        ZOKVisColorf source(sentinel, sentinel, sentinel, sentinel);
        ZOKVisColorf after(sentinel, sentinel, sentinel, sentinel);
        instance.GetPixelColors(query.x, query.y, source, after);
        const auto untouched = [](const ZOKVisColorf& c) {
            return zok_test::Bits(c.red) == kSentinelBits &&
                   zok_test::Bits(c.alpha) == kSentinelBits;
        };
        if (!tookImage || !hasPixels) {
            if (!untouched(source) || !untouched(after)) {
                return At("a query without source pixels wrote a colour", query.x, query.y);
            }
            continue;
        }
        // Column -8 of an image 5 wide becomes 0 and column 71 becomes 4. hasPixels was tested
        // above, so width - 1 and height - 1 are not negative.
        const int32_t cx = std::min(std::max(query.x, 0), input.width - 1);
        const int32_t cy = std::min(std::max(query.y, 0), input.height - 1);
        const std::size_t offset =
            (static_cast<std::size_t>(cy) * input.width + cx) * input.channels;
        const float expected[3] = {input.pixels[offset], input.pixels[offset + 1],
                                   input.pixels[offset + 2]};
        const float got[3] = {source.red, source.green, source.blue};
        // The alpha must be 1 even for a four-channel source whose stored alpha is something else.
        if (!SameBits(expected, got, 3) || source.alpha != 1.0f) {
            return At("the source colour is not the clamped source pixel", query.x, query.y);
        }
        // After a refused processed copy the instance must still answer with source colours while
        // leaving the processed colour alone.
        if (processed == nullptr) {
            if (!untouched(after)) {
                return At("a query without processed image wrote a processed colour", query.x,
                          query.y);
            }
            continue;
        }
        // The source's offset fits here because CheckExtraction has already matched the size and
        // the channel count; queries run only when it found no fault.
        const float* q = processed->GetPixelData() + offset;
        const float gotAfter[3] = {after.red, after.green, after.blue};
        if (!SameBits(q, gotAfter, 3) || after.alpha != 1.0f) {
            return At("the processed colour is not the clamped processed pixel", query.x, query.y);
        }
    }
    return {};
}

ZOKVisHDRILightResult SentinelResult() {
    ZOKVisHDRILightResult result;
    result.mapMaximum = FromBits(kSentinelBits);
    result.lights.push_back(SentinelLight());
    return result;
}

// Takes the pointer by reference and clears it, so a second call does nothing. FuzzExtraction
// relies on this for the source, which may be dropped early and is passed here again at the end.
void ReleaseIfHeld(ZOKPixelImage*& image) {
    if (image != nullptr) {
        image->Release();
        image = nullptr;
    }
}

}  // namespace

// Returns an empty string if everything held, otherwise the first fault. Once the source exists,
// faults are collected in a variable instead of returned, so that the releases at the end run on
// every path and the leak count stays meaningful from one input to the next.
std::string FuzzExtraction(const uint8_t* data, std::size_t size) {
    const Input input = Decode(data, size);
    const int32_t liveBefore = StandInImage::LiveCount();

    // The source, as the host hands it over.
    const int32_t format =
        input.channels == 4 ? ZOKPixelImage::kFormatRGBAFloat : ZOKPixelImage::kFormatRGBFloat;
    ZOKPixelImage* source = ZOKPixelImage::Create(input.width, input.height, format);
    if (source == nullptr) {
        return "Create refused a small image";
    }
    if (!input.pixels.empty()) {
        std::memcpy(source->GetPixelData(), input.pixels.data(),
                    input.pixels.size() * sizeof(float));
    }
    if (input.refuse != StandInImage::Refuse::kNothing) {
        ZOKPixelImage* standIn = StandInImage::CopyOf(*source, input.refuse);
        source->Release();
        source = standIn;
    }

    ZOKIVisHDRILightProcessing* instance = ZOKIVisHDRILightProcessing::CreateInstance();
    ZOKVisHDRILightParameters parameters = input.parameters;
    parameters.image = source;

    ZOKVisHDRILightResult result = SentinelResult();
    const int32_t code = instance->ExtractLights(parameters, result);
    std::string fault = CheckExtraction(input, code, result);
    if (fault.empty() && !input.pixels.empty() &&
        !SameBits(source->GetPixelData(), input.pixels.data(),
                  static_cast<int32_t>(input.pixels.size()))) {
        fault = "the extraction altered the host's source image";
    }

    // Made even without a repeat: its processedImage then stays unset, which makes the choice of
    // the latest image below fall back to the first result.
    ZOKVisHDRILightResult second = SentinelResult();
    if (fault.empty() && input.repeat) {
        // The first result keeps its processed image during this run, so the two can be compared,
        // and a second run that wrote into the first image would be noticed only through that
        // comparison or the queries.
        const int32_t secondCode = instance->ExtractLights(parameters, second);
        if (secondCode != code) {
            fault = "a second extraction on the instance returns another code";
        } else if (input.parameters.reductionFactor >= 1) {
            fault = CheckSameOutcome(result, second, input);
        }
    }

    // From here on the instance has to live on its own reference to the source. CheckQueries takes
    // its expected colours from input.pixels, so it does not need the host's pointer.
    if (input.dropImage) {
        ReleaseIfHeld(source);
    }
    if (fault.empty()) {
        // Queries must answer from the most recent extraction, so the second image is preferred
        // where there is one.
        const ZOKPixelImage* latest =
            second.processedImage != nullptr ? second.processedImage : result.processedImage;
        fault = CheckQueries(input, *instance, latest);
    }

    ReleaseIfHeld(result.processedImage);
    ReleaseIfHeld(second.processedImage);
    // The instance has to go before the live count is read, since a reference it still held would
    // look like a leak.
    delete instance;
    ReleaseIfHeld(source);
    if (fault.empty() && StandInImage::LiveCount() != liveBefore) {
        fault = "an image reference was leaked or dropped twice";
    }
    return fault;
}

}  // namespace zok_fuzz

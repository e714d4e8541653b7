// The C API target: a host's session decoded from the bytes, a sequence of calls on one
// handle, each result code and each answer checked against the header's promises.
//
// Layout of an input (bytes past the end read as 0): width % 24 + 1, height % 12 + 1, options
// (bit 0 four channels, bits 1-3 padding floats at each row's end), then calls until the bytes
// run out, each a selector byte and its arguments:
//   0 set: setting index (past the last: a name read as text), value as text (length byte;
//     255 a null value)
//   1 typed setter: which, then a raw 32-bit word (two for the dome)
//   2 rotate: axis byte, raw 64-bit double
//   3 orientation: a byte (even: twelve raw doubles; odd: null)
//   4 extract the pixels: a byte of mode (0: as decoded, 1: zero width, 2: negative height,
//     3: five channels, 4: a row stride below the row, 5: with the buffer's size, 6: with a
//     size one float short), then the pixels from the stream
//   5 every result function, with an index, a position, buffer sizes and a stride from the
//     bytes
//   6 reset the settings
// A buffer the library writes to is exactly the size the call is given, so that the
// sanitizers see any write past it.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_entries.h"
#include "zok_hdri_lights.h"

namespace zok_fuzz {
namespace {

constexpr int kMaxExtractions = 3;

class Bytes {
public:
    Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Done() const { return position_ >= size_; }
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Word() {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        return word;
    }
    double Double() {
        const uint64_t bits = Word() | static_cast<uint64_t>(Word()) << 32;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    float Float() {
        const uint32_t bits = Word();
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string Text(std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length && !Done(); ++i) {
            text.push_back(static_cast<char>(Byte()));
        }
        return text;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

bool IsResultCode(int code) {
    return code <= ZOK_HDRI_LIGHTS_OK && code >= ZOK_HDRI_LIGHTS_ERROR_READ;
}

int SettingCount() {
    int count = 0;
    while (zok_hdri_lights_setting_name(count) != nullptr) {
        ++count;
    }
    return count;
}

/// A text argument, which C gives without its length: up to the first zero byte.
std::string CText(std::string text) {
    return text.substr(0, text.find('\0'));
}

class Session {
public:
    Session(zok_hdri_lights* handle, Bytes& bytes) : handle_(handle), bytes_(bytes) {
        width_ = bytes_.Byte() % 24 + 1;
        height_ = bytes_.Byte() % 12 + 1;
        const uint8_t options = bytes_.Byte();
        channels_ = (options & 1) != 0 ? 4 : 3;
        padding_ = (options >> 1) & 7;
    }

    std::string Run() {
        const int settings = SettingCount();
        while (!bytes_.Done() && fault_.empty()) {
            switch (bytes_.Byte() % 7) {
                case 0: {
                    const int index = bytes_.Byte() % (settings + 1);
                    const std::string name = index < settings
                                                 ? zok_hdri_lights_setting_name(index)
                                                 : CText(bytes_.Text(bytes_.Byte() % 16));
                    const uint8_t length = bytes_.Byte();
                    const std::string value = CText(bytes_.Text(length % 24));
                    Check("set", zok_hdri_lights_set(handle_, name.c_str(),
                                                     length == 255 ? nullptr : value.c_str()));
                    break;
                }
                case 1:
                    TypedSetter();
                    break;
                case 2: {
                    const char axis = static_cast<char>(bytes_.Byte());
                    Check("rotate", zok_hdri_lights_rotate(handle_, axis, bytes_.Double()));
                    break;
                }
                case 3: {
                    double matrix[12];
                    const bool none = (bytes_.Byte() & 1) != 0;
                    for (double& entry : matrix) {
                        entry = none ? 0.0 : bytes_.Double();
                    }
                    Check("orientation",
                          zok_hdri_lights_set_orientation(handle_, none ? nullptr : matrix));
                    break;
                }
                case 4:
                    Extract();
                    break;
                case 5:
                    Results();
                    break;
                default:
                    Check("reset", zok_hdri_lights_reset_settings(handle_));
                    break;
            }
            if (zok_hdri_lights_last_error(handle_) == nullptr ||
                zok_hdri_lights_warnings(handle_) == nullptr) {
                fault_ = "a null message";
            }
        }
        return fault_;
    }

private:
    void Check(const char* call, int code) {
        if (!IsResultCode(code) && fault_.empty()) {
            fault_ = std::string(call) + " returned " + std::to_string(code);
        }
    }

    void TypedSetter() {
        const uint8_t which = bytes_.Byte() % 12;
        const uint32_t word = bytes_.Word();
        float value = 0;
        std::memcpy(&value, &word, sizeof value);
        const auto integer = static_cast<int32_t>(word);
        switch (which) {
            case 0:
                return Check("threshold", zok_hdri_lights_set_threshold(handle_, value));
            case 1:
                return Check("relative", zok_hdri_lights_set_threshold_relative(handle_, value));
            case 2:
                return Check("lights", zok_hdri_lights_set_lights_to_keep(handle_, integer));
            case 3:
                return Check("share", zok_hdri_lights_set_min_share(handle_, value));
            case 4:
                return Check("pixels", zok_hdri_lights_set_min_pixels(handle_, integer));
            case 5:
                return Check("mode", zok_hdri_lights_set_mode(handle_, integer));
            case 6:
                return Check("reduction", zok_hdri_lights_set_reduction(handle_, integer));
            case 7:
                return Check("blur", zok_hdri_lights_set_blur(handle_, integer));
            case 8:
                return Check("dilate", zok_hdri_lights_set_dilate(handle_, integer));
            case 9:
                return Check("passes", zok_hdri_lights_set_dilation_passes(handle_, integer));
            case 10:
                return Check("dome", zok_hdri_lights_set_dome(handle_, value, bytes_.Float()));
            default:
                return Check("repair", zok_hdri_lights_set_repair_non_finite(handle_, integer));
        }
    }

    void Extract() {
        const uint8_t mode = bytes_.Byte() % 7;
        if (++extractions_ > kMaxExtractions) {
            return;
        }
        // The last row ends the buffer: its padding is not there.
        const std::size_t rowFloats = static_cast<std::size_t>(width_) * channels_ + padding_;
        std::vector<float> pixels(rowFloats * (height_ - 1) +
                                  static_cast<std::size_t>(width_) * channels_);
        for (float& value : pixels) {
            // Mostly small values, now and then any bits at all.
            const uint8_t selector = bytes_.Byte();
            value = selector < 0xF0 ? static_cast<float>(selector) / 32.0f : bytes_.Float();
        }
        const size_t stride = padding_ == 0 ? 0 : rowFloats * sizeof(float);
        int32_t width = width_;
        int32_t height = height_;
        int32_t channels = channels_;
        size_t rowStride = stride;
        if (mode == 1) {
            width = 0;
        } else if (mode == 2) {
            height = -height_;
        } else if (mode == 3) {
            channels = 5;
        } else if (mode == 4) {
            rowStride = sizeof(float);
        }
        const std::size_t bufferSize = (pixels.size() - (mode == 6 ? 1 : 0)) * sizeof(float);
        const int code = mode >= 5
                             ? zok_hdri_lights_extract_buffer(handle_, pixels.data(), bufferSize,
                                                              width, height, channels, rowStride)
                             : zok_hdri_lights_extract_pixels(handle_, pixels.data(), width, height,
                                                              channels, rowStride);
        Check("extract", code);
        if (code == ZOK_HDRI_LIGHTS_OK && mode != 0 && mode != 5 && fault_.empty()) {
            fault_ = "an extraction of pixels the header refuses succeeded (mode " +
                     std::to_string(mode) + ")";
        }
        succeeded_ = code == ZOK_HDRI_LIGHTS_OK;
    }

    void Results() {
        const int count = zok_hdri_lights_count(handle_);
        if (count < 0 || (!succeeded_ && count != 0)) {
            fault_ = "count " + std::to_string(count) + " after a failed or no extraction";
            return;
        }
        const int index = static_cast<int8_t>(bytes_.Byte());
        zok_hdri_light light{};
        const int got = zok_hdri_lights_get(handle_, index, &light);
        Check("get", got);
        if ((got == ZOK_HDRI_LIGHTS_OK) != (index >= 0 && index < count) && fault_.empty()) {
            fault_ = "get of light " + std::to_string(index) + " of " + std::to_string(count) +
                     " returned " + std::to_string(got);
        }
        double vertical = 0;
        double horizontal = 0;
        Check("angles", zok_hdri_lights_get_angles(handle_, index, &vertical, &horizontal));
        Check("angles null", zok_hdri_lights_get_angles(handle_, index, nullptr, nullptr));
        if (count <= 4) {  // each light costs one more extraction
            zok_hdri_light_quantities quantities{};
            Check("quantities", zok_hdri_lights_get_quantities(handle_, index, &quantities));
        }
        float maximum = 0;
        Check("maximum", zok_hdri_lights_map_maximum(handle_, &maximum));
        int32_t width = 0;
        int32_t height = 0;
        int32_t channels = 0;
        const int sized = zok_hdri_lights_image_size(handle_, &width, &height, &channels);
        Check("size", sized);

        // The processed copy into a buffer exactly as large as the call says.
        const std::size_t packed = static_cast<std::size_t>(width) * height * channels;
        const uint8_t choice = bytes_.Byte();
        const std::size_t strideFloats =
            (choice & 3) == 0 ? 0 : static_cast<std::size_t>(width) * channels + (choice >> 2) % 5;
        std::size_t bufferSize =
            (strideFloats == 0 ? packed
                               : strideFloats * (height > 0 ? height - 1 : 0) +
                                     static_cast<std::size_t>(width) * channels) *
            sizeof(float);
        if ((choice & 0x80) != 0 && bufferSize > 0) {
            bufferSize -= 1 + bytes_.Byte() % bufferSize;
        }
        std::vector<float> buffer(bufferSize / sizeof(float) + 1);
        const int copied = zok_hdri_lights_copy_processed(handle_, buffer.data(), bufferSize,
                                                          strideFloats * sizeof(float));
        Check("copy", copied);
        if (sized == ZOK_HDRI_LIGHTS_OK && (choice & 0x80) == 0 && copied != ZOK_HDRI_LIGHTS_OK &&
            fault_.empty()) {
            fault_ = "a copy into a buffer of the right size failed: " + std::to_string(copied);
        }

        float source[4];
        float processed[4];
        const auto x = static_cast<int32_t>(bytes_.Word());
        const auto y = static_cast<int32_t>(bytes_.Word());
        Check("colours", zok_hdri_lights_pixel_colors(handle_, x, y, source, processed));

        const int settings = SettingCount();
        const char* name = zok_hdri_lights_setting_name(bytes_.Byte() % (settings + 1));
        const std::size_t textSize = bytes_.Byte() % 48;
        std::vector<char> text(textSize == 0 ? 1 : textSize);
        size_t length = 0;
        const int read =
            zok_hdri_lights_get_setting(handle_, name == nullptr ? "no-such" : name,
                                        textSize == 0 ? nullptr : text.data(), textSize, &length);
        Check("get setting", read);
        if (read == ZOK_HDRI_LIGHTS_OK && (length >= textSize || text[length] != '\0') &&
            fault_.empty()) {
            fault_ = "a setting's text is not terminated within its buffer";
        }
    }

    zok_hdri_lights* handle_;
    Bytes& bytes_;
    int32_t width_ = 1;
    int32_t height_ = 1;
    int32_t channels_ = 3;
    int32_t padding_ = 0;
    int extractions_ = 0;
    bool succeeded_ = false;
    std::string fault_;
};

}  // namespace

std::string FuzzCApi(const uint8_t* data, std::size_t size) {
    zok_hdri_lights* handle = zok_hdri_lights_create();
    if (handle == nullptr) {
        return "create gave no handle";
    }
    Bytes bytes(data, size);
    const std::string fault = Session(handle, bytes).Run();
    zok_hdri_lights_destroy(handle);
    return fault;
}

}  // namespace zok_fuzz

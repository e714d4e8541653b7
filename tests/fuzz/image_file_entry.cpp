// The file-format targets: arbitrary bytes as an image file through CreateFromFile.
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "platform/ZOKPixelImage.h"
#include "platform/ZOKPixelImageRef.h"
#include "tests/fuzz/fuzz_entries.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zok_fuzz {
namespace {

/// Images up to this many pixels are also resized, written back and extracted from; larger
/// ones (a few compressed bytes can claim many pixels) are only read, to keep runs fast.
constexpr int64_t kMaxPixelsToExercise = 64 * 1024;

/// Where the input bytes become a file, and a private folder for written-back images. One
/// per process: libFuzzer runs inputs one after another.
class Scratch {
public:
    // Prepares two places: a folder for written-back images and a path for the input. The
    // error_code overloads keep filesystem failures from throwing, so a machine without a usable
    // folder leaves folder_ empty, which HasFolder reports.
    Scratch() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::exists("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path(error);
        // create_directory returns true only when this call made the folder, so a name left over
        // from another run is passed over and the next suffix is tried. For process 4711 the names
        // run from zok-fuzz-4711-0 to zok-fuzz-4711-99. Owning the folder outright is what lets
        // the destructor remove it with everything inside.
        for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("zok-fuzz-" + std::to_string(Unique()) + "-" + std::to_string(attempt));
            if (std::filesystem::create_directory(candidate, error)) {
                folder_ = candidate.string();
            }
        }
#if defined(__linux__)
        // An anonymous in-memory file: nothing is left behind when a run is killed.
        memoryFile_ = memfd_create("zok-fuzz-input", 0);
        // CreateFromFile takes a path, not a descriptor, so the memory file is reached through
        // /proc. The path works only inside this process and while memoryFile_ stays open.
        if (memoryFile_ >= 0) {
            inputPath_ = "/proc/self/fd/" + std::to_string(memoryFile_);
        }
#endif
        if (inputPath_.empty()) {
            inputPath_ = folder_ + "/input";
        }
    }
    // The object owns a descriptor and a folder; a copy would close and delete them a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
#if defined(__linux__)
        if (memoryFile_ >= 0) {
            close(memoryFile_);
        }
#endif
        if (!folder_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(folder_, error);
        }
    }

    /// Replaces the input file's contents; false when that fails.
    bool WriteInput(const uint8_t* data, std::size_t size) {
#if defined(__linux__)
        if (memoryFile_ >= 0) {
            // Emptying the file first drops the tail of the previous input: 10 bytes written over
            // 100 would otherwise leave 90 stale ones behind them.
            if (ftruncate(memoryFile_, 0) != 0) {
                return false;
            }
            std::size_t written = 0;
            // pwrite may take fewer bytes than asked, so the loop continues from the count
            // reached. Its explicit offset leaves the descriptor's own position alone, so nothing
            // needs rewinding between inputs. A return of 0 counts as failure, since the loop
            // could not advance. An empty input skips the loop and leaves an empty file.
            while (written < size) {
                const ssize_t n = pwrite(memoryFile_, data + written, size - written,
                                         static_cast<off_t>(written));
                if (n <= 0) {
                    return false;
                }
                written += static_cast<std::size_t>(n);
            }
            return true;
        }
#endif
        std::FILE* file = std::fopen(inputPath_.c_str(), "wb");
        if (file == nullptr) {
            return false;
        }
        const bool complete = size == 0 || std::fwrite(data, 1, size, file) == size;
        // fclose stands first so that the file is closed even after a short write, and so that an
        // error while flushing buffered bytes also counts as failure.
        return std::fclose(file) == 0 && complete;
    }

    const std::string& inputPath() const {
        return inputPath_;
    }
    std::string FolderFile(const char* name) const {
        return folder_ + "/" + name;
    }
    bool HasFolder() const {
        return !folder_.empty();
    }

private:
    static unsigned long Unique() {
#if defined(_WIN32)
        return static_cast<unsigned long>(_getpid());
#else
        return static_cast<unsigned long>(getpid());
#endif
    }

    std::string folder_;
    std::string inputPath_;
    int memoryFile_ = -1;
};

// Built on first use and then shared by every input of the process, so each WriteInput replaces
// the bytes of the one before.
Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

struct Shape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    int32_t channels = 0;
};

Shape ShapeOf(const ZOKPixelImage& image) {
    Shape shape;
    image.GetSize(shape.width, shape.height);
    shape.format = image.GetFormat();
    shape.channels = image.GetChannelCount();
    return shape;
}

std::string Describe(const Shape& s) {
    std::ostringstream text;
    text << s.width << " x " << s.height << ", format " << s.format << ", " << s.channels
         << " channels";
    return text.str();
}

// Widens before multiplying: 40000 x 40000 x 4 is 6.4 billion and would overflow int32_t. The
// sides must not be negative, as -1 would turn into a huge count; CheckImage rejects those before
// it calls this.
std::size_t FloatCount(const Shape& s) {
    return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) *
           static_cast<std::size_t>(s.channels);
}

/// Checks an image's description and reads every float of it, so that a buffer shorter
/// than its size claims is caught by the address sanitizer.
std::string CheckImage(const ZOKPixelImage& image, const char* what) {
    const Shape s = ShapeOf(image);
    const bool validFormat = (s.format == ZOKPixelImage::kFormatRGBFloat && s.channels == 3) ||
                             (s.format == ZOKPixelImage::kFormatRGBAFloat && s.channels == 4);
    if (s.width < 0 || s.height < 0 || !validFormat) {
        return std::string(what) + ": impossible description " + Describe(s);
    }
    const float* pixels = image.GetPixelData();
    const std::size_t count = FloatCount(s);
    // The pointer must be non-null exactly when there are floats to read; either mismatch is a
    // fault.
    if ((count > 0) != (pixels != nullptr)) {
        return std::string(what) + ": pixel pointer does not match " + Describe(s);
    }
    uint32_t mix = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, pixels + i, sizeof bits);
        mix ^= bits;
    }
    // The volatile store makes the result observable, so the compiler cannot drop the reading loop
    // above.
    volatile uint32_t sink = mix;
    (void)sink;
    return {};
}

std::string CheckResized(const ZOKPixelImage& image, const Shape& s) {
    // Halves rounding up, so a side never reaches 0: 5 x 1 becomes 3 x 1.
    const int32_t width = (s.width + 1) / 2;
    const int32_t height = (s.height + 1) / 2;
    ZOKPixelImageRef resized(image.CreateResized(width, height, 1));
    if (resized.get() == nullptr) {
        return "CreateResized refused a half-size copy of " + Describe(s);
    }
    const Shape r = ShapeOf(*resized.get());
    if (r.width != width || r.height != height || r.format != s.format) {
        return "half-size copy of " + Describe(s) + " came back " + Describe(r);
    }
    return CheckImage(*resized.get(), "half-size copy");
}

std::string CheckWriteBack(const ZOKPixelImage& image, const Shape& s, const char* format,
                           bool bitExact) {
    Scratch& scratch = TheScratch();
    // With nowhere to write, the check is skipped and not reported as a fault.
    if (!scratch.HasFolder()) {
        return {};
    }
    const std::string path = scratch.FolderFile("written-back");
    const int32_t written = image.WriteToFile(ZOKString(format), ZOKString(path.c_str()));
    std::string fault;
    if (written != 0) {
        fault = std::string("WriteToFile(") + format + ") failed for " + Describe(s);
    } else {
        ZOKPixelImageRef again(
            ZOKPixelImage::CreateFromFile(ZOKString(path.c_str()), ZOKReadOnly, 0));
        if (again.get() == nullptr) {
            fault = std::string("a ") + format + " file written from " + Describe(s) +
                    " does not read back";
        } else {
            const Shape a = ShapeOf(*again.get());
            // A format that rounds only has to come back as RGB float, even when the source was
            // RGBA. A bit-exact one must keep the format, and its pixels are then compared with
            // memcmp, which also tells -0 from 0 and accepts a NaN whose bits are unchanged.
            const bool sameFormat =
                bitExact ? a.format == s.format : a.format == ZOKPixelImage::kFormatRGBFloat;
            if (a.width != s.width || a.height != s.height || !sameFormat) {
                fault = std::string("a ") + format + " file written from " + Describe(s) +
                        " reads back as " + Describe(a);
            } else if (bitExact && FloatCount(s) > 0 &&
                       std::memcmp(again->GetPixelData(), image.GetPixelData(),
                                   FloatCount(s) * sizeof(float)) != 0) {
                fault = std::string("a ") + format + " file written from " + Describe(s) +
                        " reads back with other pixel bits";
            }
        }
    }
    std::error_code error;
    // Runs after failed writes too, because the next input uses the same file name.
    std::filesystem::remove(path, error);
    return fault;
}

/// The whole extraction with the file as its source, through the component's own intake.
std::string CheckExtraction(const Shape& s, const std::string& path) {
    ZOKIVisHDRILightProcessing* instance = ZOKIVisHDRILightProcessing::CreateInstance();
    if (instance == nullptr) {
        return "CreateInstance returned null";
    }
    ZOKVisHDRILightParameters parameters;
    parameters.imagePath = path.c_str();
    ZOKVisHDRILightResult result;
    const int32_t code = instance->ExtractLights(parameters, result);
    // Positions pack into signed 16-bit halves, so the intake refuses larger sides.
    const bool acceptable =
        s.width <= kZOKVisHDRILightMaxImageSide && s.height <= kZOKVisHDRILightMaxImageSide;
    std::string fault;
    // Both directions are checked: an image within the limit must succeed, and one beyond it must
    // give E_FAIL. The second case does occur here, since 65536 x 1 still passes the pixel cap of
    // FuzzImageFile.
    if (code != (acceptable ? 0 : E_FAIL)) {
        fault = "an extraction from a loadable file of " + Describe(s) + " returned " +
                std::to_string(code);
    } else if (acceptable && result.processedImage == nullptr) {
        fault = "a successful extraction left no processed image";
    } else if (acceptable) {
        const Shape p = ShapeOf(*result.processedImage);
        if (p.width != s.width || p.height != s.height || p.format != s.format) {
            fault = "the processed image of " + Describe(s) + " is " + Describe(p);
        }
    }
    // Released whatever the outcome, and only after the fault text has been built from the image.
    if (result.processedImage != nullptr) {
        result.processedImage->Release();
    }
    delete instance;
    return fault;
}

std::string FuzzImageFile(const uint8_t* data, std::size_t size, const char* writeFormat,
                          bool bitExact) {
    Scratch& scratch = TheScratch();
    if (!scratch.WriteInput(data, size)) {
        return {};  // the machine, not the library
    }
    ZOKPixelImageRef image(
        ZOKPixelImage::CreateFromFile(ZOKString(scratch.inputPath().c_str()), ZOKReadOnly, 0));
    // A refused file is an ordinary outcome for arbitrary bytes; the checks below concern only
    // files that load.
    if (image.get() == nullptr) {
        return {};
    }
    const Shape s = ShapeOf(*image.get());
    // Stricter than CheckImage, which accepts a side of 0.
    if (s.width < 1 || s.height < 1) {
        return "a file loaded as an image without pixels: " + Describe(s);
    }
    if (image->GetReferenceCount() != 1) {
        return "a loaded image does not come with exactly one reference";
    }
    std::string fault = CheckImage(*image.get(), "loaded image");
    // The product is taken in 64 bits because 70000 x 70000 exceeds int32_t. 256 x 256 is exactly
    // the cap and goes on; 257 x 256 stops here after being read.
    if (!fault.empty() || static_cast<int64_t>(s.width) * s.height > kMaxPixelsToExercise) {
        return fault;
    }
    fault = CheckResized(*image.get(), s);
    if (fault.empty()) {
        fault = CheckWriteBack(*image.get(), s, writeFormat, bitExact);
    }
    if (fault.empty()) {
        // Extraction opens the input file again, so its bytes must stay as WriteInput left them
        // until this returns.
        fault = CheckExtraction(s, scratch.inputPath());
    }
    return fault;
}

}  // namespace

// The format name only selects the writer for the write-back; CreateFromFile is given neither it
// nor a file extension.
std::string FuzzExrFile(const uint8_t* data, std::size_t size) {
    return FuzzImageFile(data, size, "EXR", true);
}

std::string FuzzRgbeFile(const uint8_t* data, std::size_t size) {
    return FuzzImageFile(data, size, "HDR", false);
}

std::string FuzzPfmFile(const uint8_t* data, std::size_t size) {
    return FuzzImageFile(data, size, "PFM", true);
}

}  // namespace zok_fuzz

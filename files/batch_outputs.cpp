#include "files/batch_outputs.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <nlohmann/json.hpp>

#include "files/catalogue_record.h"
#include "files/output_guard.h"
#include "files/run_errors.h"
#include "files/utf8_paths.h"

namespace hdri_lights {

namespace fs = std::filesystem;

namespace {

bool NewerThan(const fs::path& output, const fs::file_time_type& sourceTime) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(output, error);
    return !error && time > sourceTime;
}

/// The "width" recorded in the JSON at `path` (0 when there is none).
int64_t JsonWidth(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    return json.is_object() ? json.value("width", int64_t{0}) : 0;
}

/// The processed image records these settings and was written with this pixel type and
/// compression.
bool ProcessedMatches(const fs::path& path, const std::string& settings,
                      const ImageOutputFormat& how) {
    try {
        Imf::InputFile file(path.string().c_str());
        const Imf::Header& header = file.header();
        const auto* recorded =
            header.findTypedAttribute<Imf::StringAttribute>("hdriLightsSettings");
        const Imf::Channel* red = header.channels().findChannel("R");
        return recorded != nullptr && recorded->value() == settings && red != nullptr &&
               red->type == (how.half ? Imf::HALF : Imf::FLOAT) &&
               header.compression() == how.compression;
    } catch (const std::exception&) {
        return false;
    }
}

/// The preview has the width asked for: a PNG's width is the first field of its header chunk,
/// big-endian at byte 16.
bool PreviewMatches(const fs::path& path, int64_t sourceWidth, const ImageOutputFormat& how) {
    std::ifstream file(path, std::ios::binary);
    unsigned char start[20] = {};
    if (!file.read(reinterpret_cast<char*>(start), sizeof start) ||
        std::string(reinterpret_cast<char*>(start) + 1, 3) != "PNG") {
        return false;
    }
    const int64_t width =
        static_cast<int64_t>(start[16]) << 24 | start[17] << 16 | start[18] << 8 | start[19];
    return width == std::min<int64_t>(sourceWidth, how.previewWidth);
}

}  // namespace

std::vector<OutputOption> BatchOutputFlagRows() {
    return {{"processed", "",
             "Write each input's processed image beside its JSON, as "
             "<input file name>.processed.exr"},
            {"previews", "",
             "Write each input's preview beside its JSON, as <input file name>.preview.png"}};
}

BatchOutputKinds ReadBatchOutputKinds(const OptionTexts& given, const ExportPlan& exports) {
    BatchOutputKinds kinds;
    kinds.processed = given.count("processed") > 0;
    kinds.preview = given.count("previews") > 0;
    for (const ExportPlan::File& file : exports.files) {
        kinds.exportExtensions.push_back(file.path);
    }
    return kinds;
}

std::vector<std::pair<std::string, std::string>> BatchItem::Outputs() const {
    std::vector<std::pair<std::string, std::string>> outputs = {{"--out", json.string()}};
    if (processed) {
        outputs.emplace_back("--processed", processed->string());
    }
    if (preview) {
        outputs.emplace_back("--previews", preview->string());
    }
    for (const fs::path& file : exports) {
        outputs.emplace_back("an export", file.string());
    }
    return outputs;
}

std::vector<fs::path> BatchItem::FilesBesideTheJson() const {
    std::vector<fs::path> files;
    if (processed) {
        files.push_back(*processed);
    }
    if (preview) {
        files.push_back(*preview);
    }
    files.insert(files.end(), exports.begin(), exports.end());
    return files;
}

std::vector<BatchItem> NameBatchOutputs(const std::vector<CatalogueEntry>& entries,
                                        const fs::path& out, const BatchOutputKinds& kinds) {
    std::vector<BatchItem> items;
    for (const CatalogueEntry& entry : entries) {
        BatchItem item;
        item.source = entry.source;
        item.relative = entry.relative;
        item.base = OutputBase(out, entry);
        const auto named = [&item](const std::string& suffix) {
            fs::path path = item.base;
            path += PathFromUtf8(suffix);
            return path;
        };
        item.json = named(".json");
        if (kinds.processed || !kinds.exportExtensions.empty()) {
            item.processed = named(".processed.exr");
        }
        if (kinds.preview) {
            item.preview = named(".preview.png");
        }
        for (const std::string& extension : kinds.exportExtensions) {
            item.exports.push_back(named(extension));
        }
        items.push_back(std::move(item));
    }
    return items;
}

void RefuseBatchOutputsOverInputs(const std::vector<std::string>& inputs,
                                  const std::vector<CatalogueEntry>& catalogue,
                                  const std::vector<BatchItem>& items, const fs::path& out,
                                  const BatchOutputKinds& kinds) {
    InputSet sources;
    for (const CatalogueEntry& entry : catalogue) {
        sources.Add(entry.source);
    }
    for (const BatchItem& item : items) {
        for (const auto& [option, path] : item.Outputs()) {
            const std::string input = sources.Match(path);
            if (!input.empty()) {
                throw UsageError(option + ": '" + path + "' is the input file '" + input +
                                 "'; writing it would destroy the source");
            }
        }
    }
    if (!kinds.processed && kinds.exportExtensions.empty()) {
        return;
    }
    std::error_code error;
    const fs::path outPath = fs::weakly_canonical(fs::absolute(out, error), error);
    for (const std::string& folder : inputs) {
        if (!fs::is_directory(PathFromUtf8(folder), error)) {
            continue;
        }
        const fs::path folderPath =
            fs::weakly_canonical(fs::absolute(PathFromUtf8(folder), error), error);
        const auto [end, ignored] =
            std::mismatch(folderPath.begin(), folderPath.end(), outPath.begin(), outPath.end());
        if (end == folderPath.end()) {
            throw UsageError("--out: '" + out.string() + "' is in the input folder '" + folder +
                             "'; the processed images written there would be taken as inputs");
        }
    }
}

std::optional<std::size_t> UpToDateLights(const BatchItem& item,
                                          const zok_workflow::ExtractionSettings& settings,
                                          const std::string& toolVersion,
                                          const ImageOutputFormat& how) {
    const fs::path source = PathFromUtf8(item.source);
    const std::optional<InputStamp> stamp = StampOf(source);
    if (!stamp) {
        return std::nullopt;
    }
    const std::optional<std::size_t> lights =
        LightsOfTheSameRun(item.json, *stamp, settings.ToJson(), toolVersion);
    if (!lights) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::file_time_type sourceTime = fs::last_write_time(source, error);
    if (error) {
        return std::nullopt;
    }
    if (item.processed && (!NewerThan(*item.processed, sourceTime) ||
                           !ProcessedMatches(*item.processed, settings.ToJson(), how))) {
        return std::nullopt;
    }
    if (item.preview && (!NewerThan(*item.preview, sourceTime) ||
                         !PreviewMatches(*item.preview, JsonWidth(item.json), how))) {
        return std::nullopt;
    }
    if (!OutputsAsRecorded(item.json, item.FilesBesideTheJson())) {
        return std::nullopt;
    }
    const bool exportsDone =
        std::all_of(item.exports.begin(), item.exports.end(),
                    [&](const fs::path& file) { return NewerThan(file, sourceTime); });
    return exportsDone ? lights : std::nullopt;
}

}  // namespace hdri_lights

#include "files/catalogue_manifest.h"

#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "files/run_errors.h"
#include "files/utf8_paths.h"

namespace hdri_lights {

std::string ManifestName(const Shard& shard) {
    if (shard.count == 1) {
        return "hdri-lights-manifest.jsonl";
    }
    return "hdri-lights-manifest.shard-" + std::to_string(shard.index) + "-of-" +
           std::to_string(shard.count) + ".jsonl";
}

std::string ManifestLine(const ManifestEntry& entry) {
    const nlohmann::ordered_json line = {{"path", entry.path},   {"status", entry.status},
                                         {"error", entry.error}, {"lights", entry.lights},
                                         {"ms", entry.ms},       {"warnings", entry.warnings}};
    // Invalid UTF-8 in a path or message is replaced, so that every line reads back
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Manifest::Manifest(std::filesystem::path path, bool folderIsNew)
    : path_(std::move(path)), folderIsNew_(folderIsNew) {}

Manifest::~Manifest() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void Manifest::Add(const ManifestEntry& entry) {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_ += ManifestLine(entry);
    if (file_ == nullptr) {
        std::error_code error;
        folderIsNew_ = folderIsNew_ && entry.status == "failed";
        if (folderIsNew_ || !std::filesystem::is_directory(path_.parent_path(), error)) {
            return;
        }
        file_ = OpenFile(path_, "wb");
        if (file_ == nullptr) {
            throw RunError(path_.string() + ": cannot write the manifest");
        }
    }
    if (std::fwrite(waiting_.data(), 1, waiting_.size(), file_) != waiting_.size() ||
        std::fflush(file_) != 0) {
        throw RunError(path_.string() + ": cannot write the manifest");
    }
    waiting_.clear();
}

}  // namespace hdri_lights

#include "files/catalogue_record.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace hdri_lights {

namespace fs = std::filesystem;

std::optional<InputStamp> StampOf(const fs::path& path) {
    std::error_code error;
    const uintmax_t bytes = fs::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    const fs::file_time_type modified = fs::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    return InputStamp{bytes,
                      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count()};
}

std::string WithInputStamp(const std::string& json, const InputStamp& stamp) {
    const std::size_t end = json.rfind('}');
    const std::string member = ", \"input\": {\"bytes\": " + std::to_string(stamp.bytes) +
                               ", \"modifiedNs\": " + std::to_string(stamp.modifiedNs) + "}";
    return end == std::string::npos ? json : json.substr(0, end) + member + json.substr(end);
}

std::optional<std::size_t> LightsOfTheSameRun(const fs::path& jsonPath, const InputStamp& stamp,
                                              const std::string& settingsJson,
                                              const std::string& toolVersion) {
    std::ifstream file(jsonPath, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::stringstream text;
    text << file.rdbuf();
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    const nlohmann::json settings = nlohmann::json::parse(settingsJson, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("input") ||
        !json.contains("settings") || !json.contains("toolVersion") || !json.contains("lights") ||
        !json["lights"].is_array()) {
        return std::nullopt;
    }
    const nlohmann::json recorded = {{"bytes", stamp.bytes}, {"modifiedNs", stamp.modifiedNs}};
    if (json["input"] != recorded || json["settings"] != settings ||
        json["toolVersion"] != toolVersion) {
        return std::nullopt;
    }
    return json["lights"].size();
}

}  // namespace hdri_lights

#include "viewer/server/viewer_server.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <httplib.h>

#include "scene/scene_export.h"
#include "tools/hdri-lights/lights_json.h"
#include "viewer/server/page_assets.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights::viewer {

namespace {

// No request of the page has a body; a request line or header beyond httplib's own bounds
// (8 KiB each) is refused by httplib itself.
constexpr std::size_t kLargestBody = 1024;
// A browser keeps its connections open; on Ctrl-C each worker waits out its connection's
// keep-alive before the server can stop, so that wait is short.
constexpr time_t kKeepAliveSeconds = 1;

constexpr const char* kJson = "application/json";
constexpr const char* kBinary = "application/octet-stream";

// The request parameters that choose what an endpoint answers; all others are extraction
// settings.
constexpr const char* kImageChoice = "which";
constexpr const char* kFormatChoice = "format";
constexpr const char* kAimChoice = "aim";
constexpr const char* kLuxScaleChoice = "lux-scale";

/// A scene export: its writer and the extension of its file.
struct SceneFormat {
    const char* name;
    const char* extension;
    std::string (*write)(const zok::scene::SceneExport&);
};
constexpr SceneFormat kSceneFormats[] = {
    {"gltf", "gltf", zok::scene::WriteGltf},
    {"usda", "usda", zok::scene::WriteUsda},
    {"ibl", "ibl", zok::scene::WriteIbl},
    {"blender", "py", zok::scene::WriteBlenderScript},
};

/// A request the server cannot read; 400.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void AnswerError(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_content("{\"error\": " + FormatJsonString(message) + "}\n", kJson);
}

/// The request's parameters less those that choose what the endpoint answers.
QueryItems SettingsOf(const httplib::Request& request,
                      std::initializer_list<std::string_view> choices = {}) {
    QueryItems settings;
    for (const auto& [name, value] : request.params) {
        if (std::find(choices.begin(), choices.end(), name) == choices.end()) {
            settings.emplace_back(name, value);
        }
    }
    return settings;
}

/// The one value of `name`, which must be one of `allowed`.
std::string Choice(const httplib::Request& request, const char* name,
                   std::initializer_list<const char*> allowed) {
    std::string list;
    for (const char* value : allowed) {
        list += (list.empty() ? "" : ", ") + std::string(value);
    }
    if (request.get_param_value_count(name) != 1) {
        throw BadRequest(std::string(name) + ": expected one of " + list);
    }
    const std::string value = request.get_param_value(name);
    for (const char* candidate : allowed) {
        if (value == candidate) {
            return value;
        }
    }
    throw BadRequest(std::string(name) + ": '" + value + "' is not one of " + list);
}

std::string QueryJson(const QueryItems& items) {
    std::string out = "[";
    for (const auto& [name, value] : items) {
        out += (out.size() > 1 ? ", [" : "[") + FormatJsonString(name) + ", " +
               FormatJsonString(value) + "]";
    }
    return out + "]";
}

std::string StringArrayJson(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        out += (out.size() > 1 ? ", " : "") + FormatJsonString(text);
    }
    return out + "]";
}

/// The settings record, the orientation matrix the component gets (row-major 3 x 4) and
/// the warnings about the combination.
std::string SettingsJson(const zok_workflow::ExtractionSettings& settings) {
    const ZOKMathTransformation orientation = settings.Orientation();
    std::string matrix;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            matrix += (matrix.empty() ? "" : ", ") + FormatJsonNumber(orientation.m[row][column]);
        }
    }
    return "{\"settings\": " + settings.ToJson() + ", \"orientation\": [" + matrix +
           "], \"warnings\": " + StringArrayJson(settings.Warnings()) + "}\n";
}

/// The bytes `image` has in a file of `format`, written by the library to a temporary file
/// of our own naming and read back.
std::string ImageFileBytes(const ZOKPixelImage& image, const std::string& format) {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    std::string pattern = (directory / "hdri-lights-view-XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        throw std::runtime_error("cannot make a temporary file for the download");
    }
    close(descriptor);
    const std::filesystem::path path = pattern;
    std::string bytes;
    const bool written =
        image.WriteToFile(ZOKString(format.c_str()), ZOKString(pattern.c_str())) == 0;
    if (written) {
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(path, error);
    if (!written) {
        throw std::runtime_error("cannot write the processed image as " + format);
    }
    return bytes;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return text;
}

/// `<stem of source>-<what>.<extension>`, in letters a header and any file system take.
std::string DownloadName(const std::string& source, const char* what, const char* extension) {
    std::string stem = std::filesystem::path(source).stem().string();
    for (char& c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        c = plain ? c : '_';
    }
    return (stem.empty() ? std::string("image") : stem) + "-" + what + "." + extension;
}

void AnswerAttachment(httplib::Response& response, const std::string& content,
                      const std::string& fileName) {
    response.set_content(content, kBinary);
    response.set_header("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
}

/// The scene export the request asks for, its lights aimed and scaled as `extract`'s --aim and
/// --lux-scale would (energy and 1 unless given).
std::string SceneExportFile(const httplib::Request& request, const SceneFormat& format,
                            const ExtractionView& view, const ZOKPixelImage& source,
                            const std::string& sourceName) {
    zok::scene::Aim aim = zok::scene::Aim::Energy;
    if (request.has_param(kAimChoice)) {
        aim = Choice(request, kAimChoice, {"energy", "component"}) == "energy"
                  ? zok::scene::Aim::Energy
                  : zok::scene::Aim::Component;
    }
    double luxScale = 1.0;
    if (request.has_param(kLuxScaleChoice)) {
        const std::string text = request.get_param_value(kLuxScaleChoice);
        luxScale = zok_workflow::ReadDouble("--lux-scale", text);
        if (!(luxScale > 0.0)) {
            throw BadRequest("--lux-scale: must be above 0, got " + text);
        }
    }
    if (view.parameters.solidAngleWeighting == 0) {
        throw BadRequest(std::string(format.name) +
                         ": cannot export with --no-solid-angle: without solid-angle "
                         "weighting the component's light energies are not irradiance");
    }
    zok::scene::SceneExport scene =
        zok::scene::BuildSceneExport(view.record, view.quantities, view.parameters, aim, luxScale);
    scene.sourceName = sourceName;
    scene.environmentImage = DownloadName(sourceName, "processed", "exr");
    source.GetSize(scene.imageWidth, scene.imageHeight);  // the view keeps no processed image
    return format.write(scene);
}

}  // namespace

ViewerServer::ViewerServer(ViewerSession& session)
    : session_(session), http_(std::make_unique<httplib::Server>()) {
    httplib::Server& http = *http_;
    http.set_payload_max_length(kLargestBody);
    http.set_keep_alive_timeout(kKeepAliveSeconds);
    http.set_default_headers(
        {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

    for (const PageAsset& asset : PageAssets()) {
        const auto serve = [asset](const httplib::Request&, httplib::Response& response) {
            response.set_content(reinterpret_cast<const char*>(asset.data), asset.size,
                                 asset.contentType);
        };
        http.Get(asset.path, serve);
        if (std::string(asset.path) == "/index.html") {
            http.Get("/", serve);
        }
    }

    // Each handler runs inside the guard below: a setting that does not read is the client's
    // mistake (400), an image the settings give no sound result for is 422, the rest ours.
    const auto guarded = [this](auto answer) {
        return [this, answer](const httplib::Request& request, httplib::Response& response) {
            try {
                answer(request, response);
            } catch (const BadRequest& e) {
                AnswerError(response, 400, e.what());
            } catch (const zok_workflow::SettingError& e) {
                AnswerError(response, 400, e.what());
            } catch (const zok_workflow::ExtractionError& e) {
                AnswerError(response, 422, e.what());
            } catch (const std::bad_alloc&) {
                AnswerError(response, 500, "out of memory");
            } catch (const std::exception& e) {
                AnswerError(response, 500, e.what());
            }
        };
    };

    http.Get("/api/session", guarded([this](const httplib::Request&, httplib::Response& response) {
                 int32_t width = 0;
                 int32_t height = 0;
                 session_.Source().GetSize(width, height);
                 const FloatImage& sent = session_.SentSource();
                 response.set_content(
                     "{\"source\": " + FormatJsonString(session_.Name()) + ", \"width\": " +
                         std::to_string(width) + ", \"height\": " + std::to_string(height) +
                         ", \"sentWidth\": " + std::to_string(sent.width) +
                         ", \"sentHeight\": " + std::to_string(sent.height) +
                         ", \"settings\": " + QueryJson(session_.InitialSettings()) + "}\n",
                     kJson);
             }));
    http.Get("/api/extract",
             guarded([this](const httplib::Request& request, httplib::Response& response) {
                 response.set_content(session_.Extract(SettingsOf(request))->json, kJson);
             }));
    http.Get("/api/settings",
             guarded([](const httplib::Request& request, httplib::Response& response) {
                 response.set_content(SettingsJson(SettingsFromQuery(SettingsOf(request))), kJson);
             }));
    http.Get("/api/setting-table",
             guarded([](const httplib::Request&, httplib::Response& response) {
                 response.set_content(SettingTableJson(), kJson);
             }));
    http.Get("/api/image",
             guarded([this](const httplib::Request& request, httplib::Response& response) {
                 const std::string which =
                     Choice(request, kImageChoice, {"source", "processed", "removed"});
                 const QueryItems settings = SettingsOf(request, {kImageChoice});
                 if (which == "source") {
                     SettingsFromQuery(settings);  // the same settings are valid for every picture
                     response.set_content(EncodeImage(session_.SentSource()), kBinary);
                     return;
                 }
                 const std::shared_ptr<const ExtractionView> view = session_.Extract(settings);
                 response.set_content(
                     EncodeImage(which == "processed"
                                     ? view->processed
                                     : Difference(session_.SentSource(), view->processed)),
                     kBinary);
             }));
    http.Get(
        "/api/areas", guarded([this](const httplib::Request& request, httplib::Response& response) {
            const std::shared_ptr<const ExtractionView> view =
                session_.Extract(SettingsOf(request));
            const FloatImage& sent = session_.SentSource();
            response.set_content(EncodeMask(view->changedCells, sent.width, sent.height), kBinary);
        }));
    http.Get("/api/download",
             guarded([this](const httplib::Request& request, httplib::Response& response) {
                 const std::string format = Choice(request, kFormatChoice, {"exr", "hdr", "pfm"});
                 const zok_workflow::ImageHandle processed =
                     session_.ExtractFullSize(SettingsOf(request, {kFormatChoice}));
                 AnswerAttachment(response, ImageFileBytes(*processed.get(), Upper(format)),
                                  DownloadName(session_.Name(), "processed", format.c_str()));
             }));

    http.Get("/api/export",
             guarded([this](const httplib::Request& request, httplib::Response& response) {
                 const std::string name =
                     Choice(request, kFormatChoice, {"gltf", "usda", "ibl", "blender"});
                 const SceneFormat& format =
                     *std::find_if(std::begin(kSceneFormats), std::end(kSceneFormats),
                                   [&](const SceneFormat& f) { return name == f.name; });
                 const std::shared_ptr<const ExtractionView> view = session_.Extract(
                     SettingsOf(request, {kFormatChoice, kAimChoice, kLuxScaleChoice}));
                 AnswerAttachment(
                     response,
                     SceneExportFile(request, format, *view, session_.Source(), session_.Name()),
                     DownloadName(session_.Name(), "lights", format.extension));
             }));

    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == 404) {
            AnswerError(response, 404, "not found");
        }
    });
}

ViewerServer::~ViewerServer() = default;

int ViewerServer::Bind(const std::string& host, int port) {
    const int bound =
        port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on " + host + " port " + std::to_string(port));
    }
    return bound;
}

bool ViewerServer::Serve() {
    return http_->listen_after_bind();
}

void ViewerServer::Stop() {
    http_->stop();
}

}  // namespace hdri_lights::viewer

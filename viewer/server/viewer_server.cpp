/*
 * Maps HTTP GET requests onto one ViewerSession and sends its results back as JSON, binary bodies
 * or attachments. The constructor registers the page's files and the /api routes, with each API
 * handler wrapped so that what it throws becomes a JSON error answer. Bind opens the port and
 * installs the check that runs before routing; it must come before Serve, which listens on the
 * socket Bind opened. Serve blocks until serving ends, and Stop ends it from another thread, the
 * two coordinating through the atomic flags serving_ and stopRequested_.
 */
#include "viewer/server/viewer_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <httplib.h>

#include "files/lights_json.h"
#include "viewer/server/bounded_http_server.h"
#include "viewer/server/downloads.h"
#include "viewer/server/page_assets.h"
#include "viewer/server/server_address.h"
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

/// A request the server cannot read; 400.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message goes through FormatJsonString because it can quote text from the request, as Choice
// does, and a quote mark in it must not end the JSON string early.
void AnswerError(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_content("{\"error\": " + FormatJsonString(message) + "}\n", kJson);
}

/// The request's parameters less those that choose what the endpoint answers.
QueryItems SettingsOf(const httplib::Request& request,
                      std::initializer_list<std::string_view> choices = {}) {
    QueryItems settings;
    for (const auto& [name, value] : request.params) {
        // A choice parameter sent to an endpoint that does not list it stays among the settings:
        // `which=source` on /api/extract reaches SettingsFromQuery and is refused as a name that
        // is no setting. A repeated name, such as two `rotate` parameters, gives one item for
        // each.
        if (std::find(choices.begin(), choices.end(), name) == choices.end()) {
            settings.emplace_back(name, value);
        }
    }
    return settings;
}

/// The one value of `name`, which must be one of `allowed`.
std::string Choice(const httplib::Request& request, const char* name,
                   const std::vector<std::string>& allowed) {
    // Built before any check because both errors below name the allowed values, for example "exr,
    // hdr, pfm".
    std::string list;
    for (const std::string& value : allowed) {
        list += (list.empty() ? "" : ", ") + value;
    }
    // Exactly one: a missing parameter (count 0) and a repeated one (count 2) are both refused, so
    // the value read next is unambiguous.
    if (request.get_param_value_count(name) != 1) {
        throw BadRequest(std::string(name) + ": expected one of " + list);
    }
    const std::string value = request.get_param_value(name);
    for (const std::string& candidate : allowed) {
        if (value == candidate) {
            return value;
        }
    }
    throw BadRequest(std::string(name) + ": '" + value + "' is not one of " + list);
}

// The file name goes between the quotes unescaped, so it must hold no quote or line break; both
// callers build it with DownloadName.
void AnswerAttachment(httplib::Response& response, const std::string& content,
                      const std::string& fileName) {
    response.set_content(content, kBinary);
    response.set_header("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
}

/// The --aim and --lux-scale of an export request.
struct ExportChoices {
    // These values stand when the request leaves the parameter out.
    zok::scene::Aim aim = zok::scene::Aim::Energy;
    double luxScale = 1.0;
};

ExportChoices ExportChoicesOf(const httplib::Request& request) {
    ExportChoices choices;
    // has_param comes first because Choice throws for an absent parameter, while here absence just
    // means the default. An `aim` that is present but unknown or repeated still answers 400.
    if (request.has_param(kAimChoice) &&
        Choice(request, kAimChoice, {"energy", "component"}) == "component") {
        choices.aim = zok::scene::Aim::Component;
    }
    if (request.has_param(kLuxScaleChoice)) {
        const std::string text = request.get_param_value(kLuxScaleChoice);
        choices.luxScale = zok_workflow::ReadDouble("--lux-scale", text);
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused together with 0 and negative values.
        if (!(choices.luxScale > 0.0)) {
            throw BadRequest("--lux-scale: must be above 0, got " + text);
        }
    }
    return choices;
}

/// Whether the browser says that another site's page made the request: Sec-Fetch-Site, or an
/// Origin that is not the address the request was sent to.
bool IsCrossSite(const httplib::Request& request) {
    // "same-origin" is the viewer's own page and "none" a request the user started, such as a
    // typed address. "same-site" counts as foreign too, since a page on another port of the same
    // host is sent with that value.
    if (request.has_header("Sec-Fetch-Site")) {
        const std::string site = request.get_header_value("Sec-Fetch-Site");
        if (site != "same-origin" && site != "none") {
            return true;
        }
    }
    return request.has_header("Origin") &&
           request.get_header_value("Origin") != "http://" + request.get_header_value("Host");
}

}  // namespace

// The session is held by reference and used by the handlers, so it must outlive the server.
ViewerServer::ViewerServer(ViewerSession& session)
    : session_(session), http_(std::make_unique<BoundedHttpServer>()) {
    httplib::Server& http = *http_;
    http.set_payload_max_length(kLargestBody);
    http.set_keep_alive_timeout(kKeepAliveSeconds);
    http.set_default_headers(
        {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

    for (const PageAsset& asset : PageAssets()) {
        // The asset is captured by value because the handler is called long after this loop has
        // ended. Only the description is copied; the bytes behind its data pointer are read at
        // each request.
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
        // The returned handler keeps its own copy of `answer`, since the server stores it beyond
        // the constructor's end.
        return [this, answer](const httplib::Request& request, httplib::Response& response) {
            // The order of the catches matters: the first that matches wins, and std::exception
            // would also take a BadRequest and turn the client's mistake into a 500.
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
                 // Both sizes are sent because the pictures and masks use the reduced grid: an
                 // 8192 x 4096 source is reported with a sent size of 2048 x 1024.
                 int32_t width = 0;
                 int32_t height = 0;
                 session_.Source().GetSize(width, height);
                 const FloatImage& sent = session_.SentSource();
                 response.set_content(
                     "{\"source\": " + FormatJsonString(session_.Name()) + ", \"width\": " +
                         std::to_string(width) + ", \"height\": " + std::to_string(height) +
                         ", \"sentWidth\": " + std::to_string(sent.width) +
                         ", \"sentHeight\": " + std::to_string(sent.height) +
                         ", \"settings\": " + QueryItemsJson(session_.InitialSettings()) + "}\n",
                     kJson);
             }));
    http.Get("/api/extract",
             guarded([this](const httplib::Request& request, httplib::Response& response) {
                 response.set_content(session_.Extract(SettingsOf(request))->json, kJson);
             }));
    http.Get(
        "/api/settings", guarded([](const httplib::Request& request, httplib::Response& response) {
            response.set_content(SettingsAnswerJson(SettingsFromQuery(SettingsOf(request))), kJson);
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
                     // The source picture needs no extraction, so this branch returns before it
                     // could wait for one.
                     response.set_content(EncodeImage(session_.SentSource()), kBinary);
                     return;
                 }
                 const std::shared_ptr<const ExtractionView> view = session_.Extract(settings);
                 // What remains here is "processed" or "removed". The latter is computed at each
                 // request from two pictures of the same sent size, so their pixels correspond.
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
            // The mask has one cell for each pixel of the sent picture, so the sent source's size
            // describes it.
            response.set_content(EncodeMask(view->changedCells, sent.width, sent.height), kBinary);
        }));
    http.Get("/api/download",
             guarded([this](const httplib::Request& request, httplib::Response& response) {
                 // The format is checked before the extraction, so a bad one is refused without
                 // the cost of a run.
                 const std::string format = Choice(request, kFormatChoice, {"exr", "hdr", "pfm"});
                 // The cached view holds only the reduced picture, so each download runs a new
                 // extraction. The handle keeps the full-size image alive until its bytes are in
                 // the response.
                 const zok_workflow::ImageHandle processed =
                     session_.ExtractFullSize(SettingsOf(request, {kFormatChoice}));
                 AnswerAttachment(response, ImageFileBytes(*processed.get(), format),
                                  DownloadName(session_.Name(), "processed", format));
             }));

    http.Get("/api/export",
             guarded([this](const httplib::Request& request, httplib::Response& response) {
                 std::vector<std::string> formats;
                 // The allowed names come from the same table that FindExportFormat searches, so a
                 // name that passes Choice is found there and its result can be dereferenced.
                 for (const zok::scene::ExportFormat& format : zok::scene::ExportFormats()) {
                     formats.emplace_back(format.name);
                 }
                 const zok::scene::ExportFormat& format =
                     *zok::scene::FindExportFormat(Choice(request, kFormatChoice, formats));
                 const ExportChoices choices = ExportChoicesOf(request);
                 // Aim and lux scale are removed from the settings and therefore from the cache
                 // key: exporting the same settings again with another aim can reuse the kept
                 // extraction.
                 const std::shared_ptr<const ExtractionView> view = session_.Extract(
                     SettingsOf(request, {kFormatChoice, kAimChoice, kLuxScaleChoice}));
                 AnswerAttachment(response,
                                  SceneExportFile(format, *view, session_.Source(), session_.Name(),
                                                  choices.aim, choices.luxScale),
                                  DownloadName(session_.Name(), "lights", format.extension));
             }));

    // This handler also runs for the error statuses set by the guarded handlers. Acting on 404
    // alone leaves their 400, 422 and 500 messages in place.
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == 404) {
            AnswerError(response, 404, "not found");
        }
    });
}

// Defined here, where httplib::Server is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ViewerServer::~ViewerServer() = default;

int ViewerServer::Bind(const std::string& host, int port) {
    // The two bind calls report differently, one with a port number and the other with a bool.
    // Both are brought to one form, the port or a value that is not positive on failure.
    const int bound =
        port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        if (port != 0 && IsPortInUse(host, port)) {
            throw std::runtime_error("port " + std::to_string(port) + " is in use");
        }
        throw std::runtime_error("cannot listen on " + host + " port " + std::to_string(port));
    }
    // Decided once, from the address bound. When the server is bound to another address, the Host
    // check below is skipped, while the cross-site check still applies.
    const bool loopback = IsLoopbackHost(host);
    http_->set_pre_routing_handler(
        [loopback](const httplib::Request& request, httplib::Response& response) {
            // A page from elsewhere can point a name of its own at 127.0.0.1 (DNS rebinding)
            // and then read the answers as its own; a browser names that page's host in Host.
            if (loopback && request.has_header("Host") &&
                !IsLoopbackHost(HostNameOf(request.get_header_value("Host")))) {
                AnswerError(response, 403,
                            "this viewer answers requests addressed to this machine only (Host " +
                                request.get_header_value("Host") + ")");
                return httplib::Server::HandlerResponse::Handled;
            }
            // Any page the user has open can make the browser ask for an extraction; only the
            // viewer's own page may.
            if (request.path.rfind("/api/", 0) == 0 && IsCrossSite(request)) {
                AnswerError(response, 403,
                            "this viewer answers its own page only, not requests from another "
                            "site");
                return httplib::Server::HandlerResponse::Handled;
            }
            // The cross-site check covers only paths that begin with /api/, so a link on another
            // site can still open the page itself.
            return httplib::Server::HandlerResponse::Unhandled;
        });
    return bound;
}

bool ViewerServer::Serve() {
    // serving_ is set before stopRequested_ is read, while Stop writes and reads them the other
    // way round. Whatever the interleaving, either this call sees the request and never listens,
    // or Stop sees serving_ and waits until the server runs.
    serving_ = true;
    // A stop requested beforehand counts as success, not as failed serving. The flag is not reset,
    // so a later Serve returns true at once.
    const bool served = stopRequested_ || http_->listen_after_bind();
    serving_ = false;
    return served;
}

void ViewerServer::Stop() {
    stopRequested_ = true;
    // httplib stops only a server that already runs: a Ctrl-C right after the start would be
    // lost.
    while (serving_ && !http_->is_running()) {
        // The wait also ends when listening fails, because Serve then clears serving_.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    http_->stop();
}

}  // namespace hdri_lights::viewer

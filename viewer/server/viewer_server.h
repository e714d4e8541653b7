// The HTTP face of a viewer session. It answers only these requests (GET):
//
//   /, /index.html, /viewer.js, /viewer.css   the page, compiled into the program
//   /api/session                    the image's name and size, the settings `view` was given
//   /api/setting-table              every setting: name, kind, default, range, help
//   /api/extract?SETTINGS           the JSON of `hdri-lights extract --json`
//   /api/settings?SETTINGS          the settings record, the orientation matrix, warnings
//   /api/image?which=source|processed|removed&SETTINGS   RGB floats (float_image.h)
//   /api/areas?SETTINGS             the mask of the changed pixels (float_image.h)
//   /api/download?format=exr|hdr|pfm&SETTINGS   the processed image at full size, as a file
//   /api/export?format=gltf|usda|ibl|blender[&aim=energy|component][&lux-scale=F]&SETTINGS
//                                   the scene export `extract --gltf` (...) writes, naming
//                                   the processed image as /api/download names it
//
// SETTINGS are the tool's extraction options by their long names (settings_query.h). A
// value that does not read answers 400 with {"error": MESSAGE}, settings that give no sound
// result for the image 422, any other path 404; bound to a loopback address, a request whose
// Host names another machine 403, and an API request that the browser marks as another
// site's (Sec-Fetch-Site, Origin) 403. The API's answers ignore Range; the page's files take
// one range at most. No part of a request names a file: the page is in memory and downloads
// go through a private temporary file of the server's own naming.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "viewer/server/viewer_session.h"

namespace httplib {
class Server;
}

namespace hdri_lights::viewer {

class ViewerServer {
public:
    explicit ViewerServer(ViewerSession& session);
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    /// Listens on `host` at `port` (0: a free port the system picks). Returns the port;
    /// throws when the address cannot be bound ("port P is in use" when another server has it).
    int Bind(const std::string& host, int port);

    /// Answers requests until Stop (from any thread). Returns false when serving failed.
    bool Serve();
    void Stop();

private:
    ViewerSession& session_;
    std::unique_ptr<httplib::Server> http_;
    std::atomic<bool> serving_{false};
    std::atomic<bool> stopRequested_{false};
};

}  // namespace hdri_lights::viewer

#include "tools/hdri-lights/view_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "interface/ZOKVisHDRILightVersion.h"
#include "tools/hdri-lights/source_image.h"
#include "tools/hdri-lights/tool_errors.h"
#include "tools/hdri-lights/workflow_run.h"
#include "viewer/server/serve_until_interrupted.h"
#include "viewer/server/server_address.h"
#include "viewer/server/viewer_server.h"

extern char** environ;

namespace hdri_lights {

namespace {

// The default browser, through xdg-open when there is one; without it the printed address
// is all a person needs.
void OpenBrowser(const std::string& url) {
    char opener[] = "xdg-open";
    std::string address = url;
    char* arguments[] = {opener, address.data(), nullptr};
    // The browser gets the signals this process holds back for its clean stop.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, opener, nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::fprintf(stderr, "hdri-lights: view: no xdg-open to start a browser; open %s\n",
                     url.c_str());
        return;
    }
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

}  // namespace

CLI::App* AddViewCommand(CLI::App& app, ViewRequest& request) {
    CLI::App* command = app.add_subcommand(
        "view", "Show the lights of one HDRI in the browser and tune the settings live");
    command->add_option("IMAGE", request.input, "OpenEXR, Radiance HDR (.hdr, .pic) or PFM file")
        ->type_name("FILE")
        ->required();
    command->add_option("--port", request.port, "Port to listen on (default 0: a free one)")
        ->type_name("P")
        ->check(CLI::Range(0, 65535));
    command
        ->add_option("--host", request.host,
                     "Address to listen on (default 127.0.0.1: this machine only)")
        ->type_name("ADDRESS");
    command->add_flag("--no-open", request.noOpen, "Do not open the page in a browser");
    AddExtractionOptions(*command, request.options);
    return command;
}

int RunView(const ViewRequest& request) {
    // The starting settings must read, as for `extract`
    const zok_workflow::ExtractionSettings settings = BuildSettings(request.options);
    PrintWarnings(settings.Warnings());
    SourceImage source = LoadSourceImage(request.input);
    viewer::ViewerSession session(
        std::move(source.image), request.input, source.facts.largestFinite,
        {"hdri-lights", ZOK_VIS_HDRI_VERSION_STRING}, viewer::QueryOfSettings(settings));
    viewer::StopSignals stopSignals;
    viewer::ViewerServer server(session);
    const int port = server.Bind(request.host, request.port);
    const std::string url = viewer::PageUrl(request.host, port);

    if (!viewer::IsLoopbackHost(request.host)) {
        std::fprintf(stderr,
                     "hdri-lights: view: listening on %s, not only on this machine: other "
                     "machines that reach this address can see the image\n",
                     request.host.c_str());
    }
    std::printf("hdri-lights view: %s at %s (Ctrl-C stops)\n", request.input.c_str(), url.c_str());
    std::fflush(stdout);
    if (!request.noOpen) {
        OpenBrowser(url);
    }
    if (stopSignals.ServeUntilInterrupted(server) == 0) {
        throw RunError("view: the server stopped serving");
    }
    std::printf("hdri-lights view: stopped\n");
    return kExitSuccess;
}

}  // namespace hdri_lights

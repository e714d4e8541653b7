/*
 * Runs the `view` subcommand: AddViewCommand binds the options to a ViewRequest, and after parsing
 * RunView serves the viewer from it. RunView checks the port and the extraction settings before it
 * loads the image, so a mistake in them is reported without waiting for the load. It then builds a
 * session around the image, binds a server to it, announces the address and blocks until the
 * serving ends.
 */
#include "tools/hdri-lights/view_command.h"

#include <cstdio>

#include "files/diagnostics.h"
#include "files/run_errors.h"
#include "files/source_image.h"
#include "platform/ZOKPixelImage.h"
#include "tools/hdri-lights/codec_threads.h"
#include "viewer/server/open_browser.h"
#include "viewer/server/serve_until_interrupted.h"
#include "viewer/server/server_address.h"
#include "viewer/server/viewer_server.h"
#include "workflow/number_text.h"
#include "workflow/workflow_errors.h"

namespace hdri_lights {

// CLI11 writes into `request` during the parse, so the request must outlive it.
CLI::App* AddViewCommand(CLI::App& app, ViewRequest& request) {
    CLI::App* command = app.add_subcommand(
        "view", "Show the lights of one HDRI in the browser and tune the settings live");
    command->add_option("IMAGE", request.input, "OpenEXR, Radiance HDR (.hdr, .pic) or PFM file")
        ->type_name("FILE")
        ->required();
    // The port is taken as text and read by ReadPort, which gives a bad number the tool's own
    // UsageError.
    command->add_option("--port", request.port, "Port to listen on (default 0: a free one)")
        ->type_name("P");
    command
        ->add_option("--host", request.host,
                     "Address to listen on (default 127.0.0.1: this machine only)")
        ->type_name("ADDRESS");
    command->add_flag("--no-open", request.noOpen, "Do not open the page in a browser");
    AddThreadsOption(*command, request.threads,
                     "Threads that copy and resize the image for each extraction");
    AddExtractionOptions(*command, request.options);
    AddQuietFlag(*command, request.quiet);
    return command;
}

namespace {

/// The --port value. Throws UsageError.
int ReadPort(const std::string& text) {
    int port = 0;
    try {
        port = zok_workflow::ReadInt("--port", text);
    } catch (const zok_workflow::SettingError& e) {
        throw UsageError(e.what());
    }
    // 0 is let through because it asks for a free port; 65535 is the highest TCP port number.
    if (port < 0 || port > 65535) {
        throw UsageError("--port: must be between 0 and 65535, got " + text);
    }
    return port;
}

}  // namespace

int RunView(const ViewRequest& request) {
    SetQuiet(request.quiet);
    const int askedPort = ReadPort(request.port);
    // The starting settings must read, as for `extract`
    const zok_workflow::ExtractionSettings settings = BuildSettings(request.options);
    // Only the image library's threads, which live for one copy each: a pool of OpenEXR
    // workers started now would not hold back the stop signals.
    ZOKPixelImage::SetThreadCount(ReadThreadsOption(*request.options.command, request.threads));
    PrintWarnings(settings.Warnings());
    SourceImage source = LoadSourceImage(request.input);
    // Only `source.image` is moved from; `source.facts` is a separate member, so reading it in the
    // same call is fine whatever the order of evaluation.
    viewer::ViewerSession session(std::move(source.image), request.input,
                                  source.facts.largestFinite, viewer::QueryOfSettings(settings));
    viewer::StopSignals stopSignals;
    // Locals are destroyed in reverse order: the server goes first, then the stop signals, then
    // the session, so the server does not outlive the session it was given.
    viewer::ViewerServer server(session);
    // The page URL has to use the port Bind returns, since `askedPort` may be 0.
    const int port = server.Bind(request.host, askedPort);
    const std::string url = viewer::PageUrl(request.host, port);

    // This is a notice, not a refusal: serving goes on with the host that was asked for.
    if (!viewer::IsLoopbackHost(request.host)) {
        std::fprintf(stderr,
                     "hdri-lights: view: listening on %s, not only on this machine: other "
                     "machines that reach this address can see the image\n",
                     request.host.c_str());
    }
    std::printf("hdri-lights view: %s at %s (Ctrl-C stops)\n", request.input.c_str(), url.c_str());
    // Standard output is usually fully buffered when it is not a terminal, so without the flush a
    // program reading it through a pipe might not see the address while the server runs.
    std::fflush(stdout);
    if (!request.noOpen) {
        viewer::OpenBrowser(url);
    }
    // Zero means that serving ended without a stop signal, which is a failure; any other value is
    // the normal end and leads to the success code.
    if (stopSignals.ServeUntilInterrupted(server) == 0) {
        throw RunError("view: the server stopped serving");
    }
    std::printf("hdri-lights view: stopped\n");
    return kExitSuccess;
}

}  // namespace hdri_lights

// hdri-lights: the command-line face of the light extraction, for artists and pipelines.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "files/run_errors.h"
#include "interface/ZOKVisHDRILightVersion.h"
#include "tools/hdri-lights/audit_command.h"
#include "tools/hdri-lights/batch_command.h"
#include "tools/hdri-lights/cli_messages.h"
#include "tools/hdri-lights/extract_command.h"
#include "tools/hdri-lights/info_command.h"
#include "tools/hdri-lights/utf8_arguments.h"
#ifdef HDRI_LIGHTS_VIEWER
#include "tools/hdri-lights/view_command.h"
#endif

namespace {

// Prints one line and hands `code` back, so that main can report a mistake and choose its exit
// code in a single return statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "hdri-lights: %s\n", message.c_str());
    return code;
}

}  // namespace

// Registers the commands, parses the arguments once and runs the command that was parsed, turning
// its result or its exception into the exit code. The outer try also covers the setup, so an
// exception thrown while the options are being added still ends in a message and a code.
int main(int argc, char** argv) {
    using namespace hdri_lights;
#if defined(_WIN32)
    // The same bytes as everywhere else: a JSON or table piped on is not turned into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    // Both modes are set before anything is printed, --version and usage errors included.
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
        CLI::App app("Turn the bright areas of an equirectangular HDRI into lights.",
                     "hdri-lights");
        app.set_version_flag("--version", "hdri-lights " ZOK_VIS_HDRI_VERSION_STRING);
        // CLI11 takes /name for an option on Windows: an input path /dir/x.exr is not one.
        app.allow_windows_style_options(false);
        app.require_subcommand(1);
        // CLI11 keeps references to the bound fields and fills them during parse, so these
        // requests must stay alive and in place until the chosen Run function has read them.
        ExtractRequest extract;
        BatchRequest batch;
        InfoRequest info;
        AuditRequest audit;
        const CLI::App* extractCommand = AddExtractCommand(app, extract);
        const CLI::App* batchCommand = AddBatchCommand(app, batch);
        const CLI::App* infoCommand = AddInfoCommand(app, info);
        const CLI::App* auditCommand = AddAuditCommand(app, audit);
#ifdef HDRI_LIGHTS_VIEWER
        ViewRequest view;
        const CLI::App* viewCommand = AddViewCommand(app, view);
#endif
        Utf8Arguments arguments(argc, argv);
        // Looked at before the parse, so a mistake found here is reported in its own words and
        // CLI11 never sees the arguments.
        if (const std::optional<std::string> mistake =
                CheckCommandWord(app, arguments.argc(), arguments.argv())) {
            return Fail(kExitUsage, *mistake);
        }
        try {
            // CLI11 reports --help and --version by throwing too. Success derives from ParseError,
            // so it has to be caught first, or asking for help would end as a usage error.
            app.parse(arguments.argc(), arguments.argv());
        } catch (const CLI::Success& e) {
            return app.exit(e);  // --help, --version
        } catch (const CLI::ParseError& e) {
            return Fail(kExitUsage, DescribeParseError(app, e));
        }

        try {
            if (extractCommand->parsed()) {
                return RunExtract(extract);
            }
            if (batchCommand->parsed()) {
                return RunBatch(batch);
            }
            if (infoCommand->parsed()) {
                return RunInfo(info);
            }
            if (auditCommand->parsed()) {
                return RunAudit(audit);
            }
#ifdef HDRI_LIGHTS_VIEWER
            if (viewCommand->parsed()) {
                return RunView(view);
            }
#endif
            // A fallback: require_subcommand(1) already makes the parse throw when no command is
            // given.
            return Fail(kExitUsage, "no command given (extract, batch, info or audit)");
        } catch (const UsageError& e) {
            return Fail(kExitUsage, e.what());
        } catch (const RunError& e) {
            return Fail(kExitFailure, e.what());
        }
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must stand before the general one
        // to be reached.
        return Fail(kExitFailure, "out of memory");
    } catch (const std::exception& e) {
        return Fail(kExitFailure, std::string("unexpected error: ") + e.what());
    } catch (...) {
        return Fail(kExitFailure, "unexpected error");
    }
}

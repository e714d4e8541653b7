#include "viewer/server/open_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace hdri_lights::viewer {

void OpenBrowser(const std::string& url) {
    // xdg-open without a display falls back to a text browser, which would take over the
    // terminal the viewer prints to.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "hdri-lights: view: no display to start a browser on; open %s\n",
                     url.c_str());
        return;
    }
    char opener[] = "xdg-open";
    std::string address = url;
    char* arguments[] = {opener, address.data(), nullptr};

    // The browser gets the signals this process holds back for its clean stop, no input and
    // standard error for any output.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, opener, &files, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::fprintf(stderr, "hdri-lights: view: no xdg-open to start a browser; open %s\n",
                     url.c_str());
        return;
    }
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

}  // namespace hdri_lights::viewer

/*
 * Asks the operating system for this process's number and whether a given number belongs to a live
 * process, through the Win32 API on Windows and POSIX calls elsewhere.
 */
#include "files/process_liveness.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#endif

namespace hdri_lights {

std::uint64_t ThisProcessNumber() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<std::uint64_t>(::getpid());
#endif
}

bool ProcessIsRunning(std::uint64_t process) {
#if defined(_WIN32)
    // Keeps the DWORD cast from cutting the number: 0x100000001 would otherwise ask about process
    // 1.
    if (process == 0 || process > 0xFFFFFFFFu) {
        return false;
    }
    HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(handle, &code) != 0 && code == STILL_ACTIVE;
    CloseHandle(handle);
    return running;
#else
    const auto number = static_cast<pid_t>(process);
    // To kill(), 0 and negative numbers mean process groups; the cast back catches numbers pid_t
    // cannot hold.
    if (number <= 0 || static_cast<std::uint64_t>(number) != process) {
        return false;
    }
    // Signal 0 delivers nothing and only checks that the process exists.
    if (::kill(number, 0) != 0 && errno != EPERM) {
        return false;
    }
#if defined(__linux__)
    // A killed process its parent has not yet reaped (a worker under its supervisor) is still
    // there for kill(), as a zombie that will never write again
    std::ifstream stat("/proc/" + std::to_string(number) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        // The program name may itself contain ')', so the last one ends it: in "12 (a) b) Z 1" the
        // state is Z, two characters on.
        const std::size_t name = line.rfind(')');
        if (name != std::string::npos && name + 2 < line.size() &&
            (line[name + 2] == 'Z' || line[name + 2] == 'X')) {
            return false;
        }
    }
#endif
    return true;
#endif
}

}  // namespace hdri_lights
